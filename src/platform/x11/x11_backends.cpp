// The X11 builds' display list, screen capturer and input simulator.
#include <cstdlib>

#include "platform/desktop_capturer.h"
#include "platform/displays.h"
#include "platform/input_simulator.h"
#include "platform/x11/x11_desktop_capturer.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_handles.h"
#include "platform/x11/xtest_input_simulator.h"

namespace kovala_desktop_lib::platform {

std::optional<std::string> display_server_problem() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "no display to connect to: DISPLAY is not set";
    if (x11::open_display(name)) return std::nullopt;
    return std::string("cannot connect to the X server at display \"") + name + "\"";
}

std::shared_ptr<const Displays> create_displays() {
    return std::make_shared<x11::X11Displays>();
}

std::unique_ptr<DesktopCapturer> create_desktop_capturer(const CaptureOptions& options) {
    return x11::make_x11_desktop_capturer(options);
}

kovala_framework::Result<InputSimulatorPtr> create_input_simulator(
    const InputSimulatorSettings& settings) {
    return x11::create_xtest_input_simulator(settings);
}

}  // namespace kovala_desktop_lib::platform
