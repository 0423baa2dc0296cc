#pragma once
#include <cstdint>
#include <optional>

#include "platform/displays.h"
#include "screen/display_bounds.h"

namespace kovala_desktop_lib::screen::share {

// The bounds of the display a frame of this pixel size was captured from: the only display,
// or else the first active display whose current mode has exactly this size.
std::optional<DisplayBounds> captured_display_bounds(const platform::Displays& displays,
                                                     std::int32_t width, std::int32_t height);

}  // namespace kovala_desktop_lib::screen::share
