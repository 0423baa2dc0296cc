#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "screen/active.h"
#include "screen/display_bounds.h"
#include "screen/start_in_progress.h"

namespace kovala_desktop_lib::screen {

// The running share and the starts that have been called but not answered, under one lock.
// It is shared, so a room that is lost later can still find its share here.
struct SharingSlot {
    std::mutex lock;
    std::optional<Active> active;
    std::vector<std::weak_ptr<StartInProgress>> starting;
};

// The one screen-publishing state. Each lock is held only to take, store or copy a value,
// never across a wait, and the two are never held together.
struct ScreenState {
    std::shared_ptr<SharingSlot> sharing = std::make_shared<SharingSlot>();
    SharedDisplay shared_display = std::make_shared<SharedDisplaySlot>();
};

}  // namespace kovala_desktop_lib::screen
