/*
 * Reads the monitors from XRandR when the extension answers, copying each entry into a Monitor and
 * freeing XRandR's array through MonitorsFree. Otherwise, or when XRandR lists none, the whole
 * default screen becomes one primary monitor, so the list is never empty. main_monitor_index then
 * picks the first primary entry.
 */
#include "platform/x11/x11_monitors.h"

#include <X11/extensions/Xrandr.h>

#include <memory>

namespace kovala_desktop_lib::platform::x11 {

namespace {
struct MonitorsFree {
    void operator()(XRRMonitorInfo* monitors) const {
        if (monitors) XRRFreeMonitors(monitors);
    }
};
}  // namespace

std::vector<Monitor> read_monitors(::Display* display) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    int event_base = 0;
    int error_base = 0;
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        int count = 0;
        std::unique_ptr<XRRMonitorInfo, MonitorsFree> info(
            XRRGetMonitors(display, root, True, &count));
        if (info && count > 0) {
            std::vector<Monitor> monitors;
            monitors.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = info.get()[i];
                monitors.push_back(Monitor{m.x, m.y, m.width, m.height, m.primary != 0});
            }
            return monitors;
        }
    }
    // The fallback keeps callers from ever seeing an empty list, which is why main_monitor_index's
    // nullopt only comes from a list built elsewhere.
    return {Monitor{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), true}};
}

std::optional<std::size_t> main_monitor_index(const std::vector<Monitor>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // If several monitors are flagged primary, the first one wins.
        if (monitors[i].primary) return i;
    }
    if (monitors.empty()) return std::nullopt;
    return 0;
}

}  // namespace kovala_desktop_lib::platform::x11
