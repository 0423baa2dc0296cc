#pragma once
// Displays on X11: one per XRandR monitor, the primary monitor being the main display, which
// comes first in the list. Points and pixels are the same on X11, and global coordinates are
// root-window coordinates, the space in which synthetic pointer motion is placed.
#include <string>

#include "platform/displays.h"

namespace kovala_desktop_lib::platform::x11 {

class X11Displays final : public Displays {
  public:
    // An empty name means $DISPLAY.
    explicit X11Displays(std::string display_name = {}) : display_name_(std::move(display_name)) {}

    // Each call uses a connection of its own, so any thread may ask.
    std::optional<std::vector<DisplayInfo>> active_displays() const override;
    std::optional<DisplayRect> main_display() const override;

  private:
    std::string display_name_;
};

}  // namespace kovala_desktop_lib::platform::x11
