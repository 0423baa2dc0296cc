/*
 * Answers display queries through a fresh connection on each call, reading the monitors with
 * read_monitors and choosing the main one with main_monitor_index. active_displays puts the main
 * monitor first and turns each monitor into a DisplayInfo whose bounds and pixel size carry the
 * same root-window numbers. main_display returns only the main monitor's rectangle. A display that
 * cannot be opened gives nullopt from both.
 */
#include "platform/x11/x11_displays.h"

#include "platform/x11/x11_handles.h"
#include "platform/x11/x11_monitors.h"

namespace kovala_desktop_lib::platform::x11 {

std::optional<std::vector<DisplayInfo>> X11Displays::active_displays() const {
    // The handle closes the connection on every return path below.
    DisplayHandle display = open_display(display_name_);
    if (!display) return std::nullopt;
    const std::vector<Monitor> monitors = read_monitors(display.get());
    const std::optional<std::size_t> main_index = main_monitor_index(monitors);
    if (!main_index) return std::vector<DisplayInfo>{};
    // The main display leads the list, the others follow in XRandR's order.
    std::vector<std::size_t> order{*main_index};
    // With monitors A, B (primary) and C, order becomes 1, 0, 2.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (i != *main_index) order.push_back(i);
    }
    std::vector<DisplayInfo> displays;
    displays.reserve(monitors.size());
    for (const std::size_t i : order) {
        const Monitor& monitor = monitors[i];
        DisplayInfo info;
        info.bounds =
            DisplayRect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                        static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
        info.pixel_size = PixelSize{monitor.width, monitor.height};
        // Exactly one entry is marked main: the one read_monitors reported primary, or the first
        // when none was.
        info.is_main = i == *main_index;
        displays.push_back(info);
    }
    return displays;
}

std::optional<DisplayRect> X11Displays::main_display() const {
    DisplayHandle display = open_display(display_name_);
    if (!display) return std::nullopt;
    const std::vector<Monitor> monitors = read_monitors(display.get());
    const std::optional<std::size_t> main_index = main_monitor_index(monitors);
    if (!main_index) return std::nullopt;
    const Monitor& main = monitors[*main_index];
    return DisplayRect{static_cast<double>(main.x), static_cast<double>(main.y),
                       static_cast<double>(main.width), static_cast<double>(main.height)};
}

}  // namespace kovala_desktop_lib::platform::x11
