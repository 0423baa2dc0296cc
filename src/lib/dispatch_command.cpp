#include "lib/dispatch_command.h"

#include <memory>
#include <string_view>
#include <utility>

#include "commands/inject_input.h"
#include "framework/core/runtime.h"
#include "lib/command_args.h"
#include "screen/product_wiring.h"
#include "screen/screen_state.h"
#include "screen/share_turns.h"

namespace kovala_desktop_lib {

using kovala_framework::CommandCall;
using kovala_framework::CommandResult;
using kovala_framework::Json;
using kovala_framework::ShellHandle;
using kovala_framework::StateRegistry;
using screen::ScreenState;

namespace {

void run_inject_input(CommandCall& call, const ShellHandle& app, const StateRegistry& states) {
    const CommandArgs args(call.command, call.payload);
    auto event = args.input_event("event");
    if (!event) return call.responder.reject(event.error());
    auto state = bind_state(states.try_get<ScreenState>(), "state", call.command);
    if (!state) return call.responder.reject(state.error());
    call.responder.respond(commands::inject_input(std::move(event).value(), *state.value(), app));
}

void run_set_shared_monitor(CommandCall& call, const StateRegistry& states) {
    const CommandArgs args(call.command, call.payload);
    for (const std::string_view key : {"x", "y", "width", "height"}) {
        if (auto number = args.f64(key); !number) return call.responder.reject(number.error());
    }
    auto state = bind_state(states.try_get<ScreenState>(), "state", call.command);
    if (!state) return call.responder.reject(state.error());
    // The numbers are accepted and not stored: the shared display stays as it is.
    call.responder.resolve();
}

// The screen tasks bind their own arguments. The registry is asked at dispatch time, so the task
// does not depend on how long the caller's registry lives; a missing state is still reported in
// the state's turn.
void run_stop_screen_publish(CommandCall& call, std::shared_ptr<ScreenState> registered,
                             screen::StopTurn turn) {
    auto state = bind_state(std::move(registered), "state", call.command);
    if (!state) return call.responder.reject(state.error());
    call.responder.respond(screen::stop_screen_publish(*state.value(), std::move(turn)));
}

void run_start_screen_publish(CommandCall& call, std::shared_ptr<ScreenState> registered,
                              screen::StartTurn turn) {
    const CommandArgs args(call.command, call.payload);
    auto url = args.text("url");
    if (!url) return call.responder.reject(url.error());
    auto token = args.text("token");
    if (!token) return call.responder.reject(token.error());
    auto state = bind_state(std::move(registered), "state", call.command);
    if (!state) return call.responder.reject(state.error());
    call.responder.respond(screen::start_screen_publish(
        std::move(url).value(), std::move(token).value(), *state.value(), std::move(turn)));
}

// Moves the whole call into a runtime task; the main thread never waits for it. The call takes
// its screen turn here, in the page's order, before the task is queued.
template <class Turn>
void spawn_screen_task(CommandCall& call, const StateRegistry& states,
                       Turn (*take_turn)(ScreenState&),
                       void (*task)(CommandCall&, std::shared_ptr<ScreenState>, Turn)) {
    auto state = states.try_get<ScreenState>();
    // std::function needs a copyable callable; the call and the turn are move-only.
    auto moved = std::make_shared<CommandCall>(std::move(call));
    auto turn = std::make_shared<Turn>(state ? take_turn(*state) : Turn{});
    kovala_framework::Runtime::shared().spawn(
        [moved, state, task, turn]() mutable { task(*moved, std::move(state), std::move(*turn)); });
}

}  // namespace

bool dispatch_command(CommandCall& call, const ShellHandle& app, const StateRegistry& states) {
    const std::string_view name = call.command;
    if (name == "inject_input") {
        run_inject_input(call, app, states);
    } else if (name == "list_monitors") {
        // No monitor is ever listed; the payload is not read.
        call.responder.resolve(Json::array());
    } else if (name == "set_shared_monitor") {
        run_set_shared_monitor(call, states);
    } else if (name == "request_permissions") {
        call.responder.respond(commands::request_permissions());
    } else if (name == "stop_screen_publish") {
        spawn_screen_task(call, states, screen::stop_turn, run_stop_screen_publish);
    } else if (name == "start_screen_publish") {
        spawn_screen_task(call, states, screen::start_turn, run_start_screen_publish);
    } else {
        return false;
    }
    return true;
}

}  // namespace kovala_desktop_lib
