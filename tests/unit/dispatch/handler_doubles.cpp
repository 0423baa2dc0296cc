#include "handler_doubles.h"

#include <variant>

#include "commands/inject_input.h"
#include "screen/product_wiring.h"

namespace kovala_test {

using kovala_framework::CommandResult;
using kovala_framework::Json;
namespace commands = kovala_desktop_lib::commands;
namespace screen = kovala_desktop_lib::screen;

HandlerDoubles& handler_doubles() {
    static HandlerDoubles doubles;
    return doubles;
}

void HandlerDoubles::record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> HandlerDoubles::take_calls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

CommandResult HandlerDoubles::respond(const std::string& line) {
    record(line);
    return answer ? answer(line) : CommandResult::success();
}

namespace {

std::string num(double value) {
    return Json(value).dump();
}

struct EventLine {
    std::string operator()(const commands::Move& e) const {
        return "Move " + num(e.x) + " " + num(e.y);
    }
    std::string operator()(const commands::Down& e) const { return pointer("Down", e); }
    std::string operator()(const commands::Up& e) const { return pointer("Up", e); }
    std::string operator()(const commands::Click& e) const { return pointer("Click", e); }
    std::string operator()(const commands::Scroll& e) const {
        return "Scroll " + num(e.x) + " " + num(e.y) + " " + num(e.dy);
    }
    std::string operator()(const commands::Key& e) const {
        return "Key " + Json(e.action).dump() + " " + Json(e.code).dump();
    }
    std::string operator()(const commands::Langtoggle&) const { return "Langtoggle"; }

    template <class Pointer>
    static std::string pointer(const char* name, const Pointer& e) {
        return std::string(name) + " " + num(e.x) + " " + num(e.y) + " " + Json(e.button).dump();
    }
};

std::string state_word(const screen::ScreenState& state) {
    return &state == handler_doubles().expected_state ? "state" : "other";
}

}  // namespace

std::string describe_event(const commands::InputEvent& event) {
    return std::visit(EventLine{}, event);
}

}  // namespace kovala_test

// The handlers themselves, in the namespaces the dispatcher calls.
namespace kovala_desktop_lib::commands {

kovala_framework::CommandResult inject_input(InputEvent event, screen::ScreenState& state,
                                             kovala_framework::ShellHandle app) {
    auto& doubles = kovala_test::handler_doubles();
    if (!doubles.record_calls) return kovala_framework::CommandResult::success();
    const std::string app_word = app.get() == doubles.expected_app ? "app" : "other";
    return doubles.respond("inject_input " + kovala_test::describe_event(event) + " " +
                           kovala_test::state_word(state) + " " + app_word);
}

kovala_framework::CommandResult request_permissions() {
    return kovala_test::handler_doubles().respond("request_permissions");
}

}  // namespace kovala_desktop_lib::commands

namespace kovala_desktop_lib::screen {

kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state, StartTurn&&) {
    return kovala_test::handler_doubles().respond("start_screen_publish " + url + " " + token +
                                                  " " + kovala_test::state_word(state));
}

kovala_framework::CommandResult stop_screen_publish(ScreenState& state, StopTurn) {
    return kovala_test::handler_doubles().respond("stop_screen_publish " +
                                                  kovala_test::state_word(state));
}

}  // namespace kovala_desktop_lib::screen
