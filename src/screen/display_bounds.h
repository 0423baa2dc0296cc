#pragma once
#include <memory>
#include <mutex>
#include <optional>

namespace kovala_desktop_lib::screen {

// The rectangle of the display being shared, in global display points, origin at the top-left
// corner of the main display.
struct DisplayBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DisplayBounds&, const DisplayBounds&) = default;
};

// The optional rectangle under its own lock, behind a shared handle.
struct SharedDisplaySlot {
    std::mutex lock;
    std::optional<DisplayBounds> bounds;
};
using SharedDisplay = std::shared_ptr<SharedDisplaySlot>;

}  // namespace kovala_desktop_lib::screen
