#pragma once
#include <memory>
#include <mutex>
#include <optional>

#include "platform/display_rect.h"

namespace kovala_desktop_lib::screen {

// The rectangle of the display being shared, in global display points, origin at the top-left
// corner of the main display.
using DisplayBounds = platform::DisplayRect;

// The optional rectangle under its own lock, behind a shared handle.
struct SharedDisplaySlot {
    std::mutex lock;
    std::optional<DisplayBounds> bounds;
};
using SharedDisplay = std::shared_ptr<SharedDisplaySlot>;

}  // namespace kovala_desktop_lib::screen
