#pragma once
// The platform parts a share's capture thread works with.
#include <memory>

#include "platform/desktop_capturer.h"
#include "platform/displays.h"

namespace kovala_desktop_lib::screen::share {

struct CapturePlatform {
    std::shared_ptr<const platform::Displays> displays;
    platform::DesktopCapturerMaker make_capturer;
};

}  // namespace kovala_desktop_lib::screen::share
