#pragma once
// The capture thread's frame callback: converts each grabbed frame to I420 and pushes it into
// the share's video source. The first converted frame fixes the shared display rectangle and
// signals the waiting start.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include "platform/desktop_capturer.h"
#include "platform/displays.h"
#include "room/video_frame.h"
#include "room/video_source.h"
#include "screen/display_bounds.h"

namespace kovala_desktop_lib::screen::share {

class FrameFeed {
  public:
    FrameFeed(std::promise<void> first_frame, std::shared_ptr<room::NativeVideoSource> source,
              SharedDisplay shared_display, std::shared_ptr<const platform::Displays> displays);

    // Runs on the capture thread, inside each frame request.
    void on_frame(platform::CaptureResult result, const platform::DesktopFrame* frame);

  private:
    std::optional<std::promise<void>> first_frame_;  // present until the first converted frame
    room::VideoFrame video_frame_;
    std::shared_ptr<room::NativeVideoSource> source_;
    SharedDisplay shared_display_;
    std::shared_ptr<const platform::Displays> displays_;
    std::int32_t last_width_ = 0;
    std::int32_t last_height_ = 0;
};

}  // namespace kovala_desktop_lib::screen::share
