#include "screen/publish_commands.h"

#include <mutex>

#include "framework/core/runtime.h"
#include "screen/product_wiring.h"

namespace kovala_desktop_lib::screen {

using kovala_framework::CommandResult;

namespace {

void clear_rectangle(const SharedDisplay& shared_display) {
    std::lock_guard lock(shared_display->lock);
    shared_display->bounds.reset();
}

bool same_room(const std::weak_ptr<room::Room>& a, const std::shared_ptr<room::Room>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// A running share whose room is lost ends as a stop would end it, if it still runs.
void end_lost_share(const std::shared_ptr<SharingSlot>& sharing,
                    const std::weak_ptr<room::Room>& lost_room, const SharedDisplay& display) {
    std::optional<Active> taken;
    {
        std::lock_guard lock(sharing->lock);
        if (!sharing->active || !same_room(lost_room, sharing->active->room)) return;
        taken = std::move(sharing->active);
        sharing->active.reset();
    }
    share::stop(std::move(*taken));
    clear_rectangle(display);
}

void watch_for_loss(room::Room& room, const ScreenState& state,
                    const std::shared_ptr<room::Room>& handle) {
    room.on_lost([sharing = std::weak_ptr(state.sharing),
                  display = std::weak_ptr(state.shared_display),
                  lost_room = std::weak_ptr(handle)] {
        // Called on the room client's thread, which must not wait for the room to close.
        kovala_framework::Runtime::shared().spawn([sharing, display, lost_room] {
            auto slot = sharing.lock();
            auto rectangle = display.lock();
            if (slot && rectangle) end_lost_share(slot, lost_room, rectangle);
        });
    });
}

}  // namespace

CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url, std::string token,
                                   ScreenState& state, StartTurn&& turn) {
    // A start overtaken before it ran touches nothing, not even a share started after the stop.
    std::optional<Active> previous;
    {
        std::lock_guard lock(state.sharing->lock);
        if (turn.progress().overtaken()) return CommandResult::failure(kOvertaken);
        previous = std::move(state.sharing->active);
        state.sharing->active.reset();
    }
    auto started =
        share::start(std::move(previous), url, token, state.shared_display, deps, turn.progress());
    if (!started) return CommandResult::failure(started.error());

    // Another start may have stored its share meanwhile; the last one to finish keeps running.
    // A stop that overtook this start in the meantime wins over both.
    const std::shared_ptr<room::Room> room = started.value().room;
    std::optional<Active> displaced;
    std::optional<Active> refused;
    {
        std::lock_guard lock(state.sharing->lock);
        if (turn.progress().overtaken()) {
            refused = std::move(started).value();
        } else {
            displaced = std::move(state.sharing->active);
            state.sharing->active = std::move(started).value();
        }
    }
    if (refused) {
        share::stop(std::move(*refused));
        return CommandResult::failure(kOvertaken);
    }
    if (displaced) share::release(std::move(*displaced));
    watch_for_loss(*room, state, room);
    return CommandResult::success();
}

CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url, std::string token,
                                   ScreenState& state) {
    return start_screen_publish(deps, std::move(url), std::move(token), state, start_turn(state));
}

CommandResult stop_screen_publish(ScreenState& state, StopTurn turn) {
    // Cut the overtaken starts' waits short first, so they wind down while the share stops.
    for (const auto& start : turn.overtaken) {
        if (auto hurry = start->take_hurry()) hurry();
    }
    if (turn.active) share::stop(std::move(*turn.active));
    for (const auto& start : turn.overtaken) start->wait_finished();
    clear_rectangle(state.shared_display);
    return CommandResult::success();
}

CommandResult stop_screen_publish(ScreenState& state) {
    return stop_screen_publish(state, stop_turn(state));
}

}  // namespace kovala_desktop_lib::screen
