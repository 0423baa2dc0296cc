#pragma once
// The X screen's monitors as XRandR reports them, in root-window pixels.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace kovala_desktop_lib::platform::x11 {

struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// The active monitors in XRandR's order. Without the RandR extension the whole screen counts as
// one primary monitor.
std::vector<Monitor> read_monitors(::Display* display);

// Index of the primary monitor, or of the first one when none is marked primary.
std::optional<std::size_t> main_monitor_index(const std::vector<Monitor>& monitors);

}  // namespace kovala_desktop_lib::platform::x11
