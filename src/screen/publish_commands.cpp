#include "screen/publish_commands.h"

#include <mutex>

#include "screen/product_wiring.h"

namespace kovala_desktop_lib::screen {

using kovala_framework::CommandResult;

namespace {

std::optional<Active> take_active(ScreenState& state) {
    std::lock_guard lock(state.active_lock);
    std::optional<Active> taken = std::move(state.active);
    state.active.reset();
    return taken;
}

void clear_rectangle(const SharedDisplay& shared_display) {
    std::lock_guard lock(shared_display->lock);
    shared_display->bounds.reset();
}

}  // namespace

CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url, std::string token,
                                   ScreenState& state) {
    std::optional<Active> previous = take_active(state);
    SharedDisplay shared_display = state.shared_display;
    auto started = share::start(std::move(previous), url, token, std::move(shared_display), deps);
    if (!started) return CommandResult::failure(started.error());

    // Another start may have stored its share meanwhile; the last one to finish keeps running.
    std::optional<Active> displaced;
    {
        std::lock_guard lock(state.active_lock);
        displaced = std::move(state.active);
        state.active = std::move(started).value();
    }
    if (displaced) share::release(std::move(*displaced));
    return CommandResult::success();
}

CommandResult stop_screen_publish(ScreenState& state) {
    if (std::optional<Active> active = take_active(state)) share::stop(std::move(*active));
    clear_rectangle(state.shared_display);
    return CommandResult::success();
}

}  // namespace kovala_desktop_lib::screen
