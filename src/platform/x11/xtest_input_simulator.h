#pragma once
// Input simulation through the XTEST extension of the X server named by $DISPLAY.
#include "platform/input_simulator.h"

namespace kovala_desktop_lib::platform::x11 {

// X can only express a wheel turn as one click of button 4 (up) or 5 (down) per line, so one
// scroll request posts at most this many clicks (a count in the billions would stall the main
// thread for hours), and a count of 0 posts nothing.
inline constexpr std::int32_t max_wheel_clicks_per_scroll = 100;

kovala_framework::Result<InputSimulatorPtr> create_xtest_input_simulator(
    const InputSimulatorSettings& settings);

}  // namespace kovala_desktop_lib::platform::x11
