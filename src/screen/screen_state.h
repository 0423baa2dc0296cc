#pragma once
#include <mutex>
#include <optional>

#include "screen/active.h"
#include "screen/display_bounds.h"

namespace kovala_desktop_lib::screen {

// The one screen-publishing state. Each lock is held only to take, store or copy a value,
// never across a wait, and the two are never held together.
struct ScreenState {
    ScreenState() : shared_display(std::make_shared<SharedDisplaySlot>()) {}
    ScreenState(ScreenState&& other) noexcept
        : active(std::move(other.active)), shared_display(std::move(other.shared_display)) {}

    std::mutex active_lock;
    std::optional<Active> active;
    SharedDisplay shared_display;
};

}  // namespace kovala_desktop_lib::screen
