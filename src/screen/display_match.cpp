#include "screen/display_match.h"

namespace kovala_desktop_lib::screen::share {

std::optional<DisplayBounds> captured_display_bounds(const platform::Displays& displays,
                                                     std::int32_t width, std::int32_t height) {
    const auto active = displays.active_displays();
    if (!active || active->empty()) return std::nullopt;
    // With a single display there is nothing to tell apart, whatever the frame's size.
    if (active->size() == 1) return active->front().bounds;
    for (const platform::DisplayInfo& display : *active) {
        if (!display.pixel_size) continue;
        if (display.pixel_size->width == width && display.pixel_size->height == height) {
            return display.bounds;
        }
    }
    return std::nullopt;
}

}  // namespace kovala_desktop_lib::screen::share
