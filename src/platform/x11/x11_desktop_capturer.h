#pragma once
// Screen capture on X11: MIT-SHM grabs of the main (primary) monitor, with the pointer drawn
// in from XFixes. X11 has no display picker, so the main monitor is captured even when the
// options allow a picker.
#include <memory>
#include <string>

#include "platform/desktop_capturer.h"

namespace kovala_desktop_lib::platform::x11 {

// Null when the display cannot be opened, lacks MIT-SHM or has no 32-bit BGRA visual.
// An empty name means $DISPLAY.
std::unique_ptr<DesktopCapturer> make_x11_desktop_capturer(const CaptureOptions& options,
                                                           const std::string& display_name = {});

}  // namespace kovala_desktop_lib::platform::x11
