#pragma once
// The body of a share's capture thread.
#include <chrono>
#include <future>
#include <memory>

#include "room/video_source.h"
#include "screen/capture_platform.h"
#include "screen/display_bounds.h"
#include "screen/stop_channel.h"

namespace kovala_desktop_lib::screen::share {

// Pause before each frame request; about 30 frames a second at most.
inline constexpr std::chrono::milliseconds kFramePeriod{33};

// Grabs a frame every kFramePeriod and feeds it to the source until a stop message arrives or
// the stop channel closes. When no capturer can be made the first-frame sender is released
// unsent, so the waiting start learns at once.
void capture_loop(std::shared_ptr<room::NativeVideoSource> source, StopReceiver stop,
                  std::promise<void> first_frame, SharedDisplay shared_display,
                  CapturePlatform capture);

}  // namespace kovala_desktop_lib::screen::share
