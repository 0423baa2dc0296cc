#include "screen/display_match.h"

namespace kovala_desktop_lib::screen::share {

namespace {
DisplayBounds to_bounds(const platform::DisplayRect& rect) {
    return DisplayBounds{rect.x, rect.y, rect.width, rect.height};
}
}  // namespace

std::optional<DisplayBounds> captured_display_bounds(const platform::Displays& displays,
                                                     std::int32_t width, std::int32_t height) {
    const auto active = displays.active_displays();
    if (!active || active->empty()) return std::nullopt;
    // With a single display there is nothing to tell apart, whatever the frame's size.
    if (active->size() == 1) return to_bounds(active->front().bounds);
    for (const platform::DisplayInfo& display : *active) {
        if (!display.pixel_size) continue;
        if (display.pixel_size->width == width && display.pixel_size->height == height) {
            return to_bounds(display.bounds);
        }
    }
    return std::nullopt;
}

}  // namespace kovala_desktop_lib::screen::share
