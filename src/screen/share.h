#pragma once
// One screen share: join the room, start the capture thread, wait for its first frame, publish
// the track; and end a share again.
#include <chrono>
#include <optional>
#include <string>

#include "framework/core/result.h"
#include "room/room.h"
#include "screen/active.h"
#include "screen/capture_platform.h"
#include "screen/display_bounds.h"
#include "screen/start_in_progress.h"

namespace kovala_desktop_lib::screen::share {

inline constexpr std::chrono::seconds kFirstFrameWait{30};
inline constexpr room::VideoResolution kSourceResolution{1920, 1080};
inline constexpr const char* kTrackName = "screen";

inline constexpr const char* kConnectFailed = "LiveKit connect failed: ";
inline constexpr const char* kNoFrames =
    "No screen frames \u2014 enable Screen Recording for Kovala in System Settings \u2192 "
    "Privacy & Security, then restart the app.";
inline constexpr const char* kPublishFailed = "Publish failed: ";

// What a share reaches outside itself.
struct ShareDeps {
    room::RoomConnector* connector = nullptr;
    CapturePlatform capture;
    std::chrono::milliseconds first_frame_wait = kFirstFrameWait;
};

// Stops the previous share if there is one, clears the rectangle, then joins and publishes.
// Blocks until the share runs or has failed; the error is the text for the page. A stop that
// overtakes the start cuts its waits short; the start then leaves the room, ends its capture
// and fails with kOvertaken.
kovala_framework::Result<Active> start(std::optional<Active> previous, const std::string& url,
                                       const std::string& token, SharedDisplay shared_display,
                                       const ShareDeps& deps, StartInProgress& progress);

// Sends the stop message, closes the room and waits for that; failures are ignored.
void stop(Active active);

// Lets a share go without stopping it: the stop sender first, so its capture thread sees the
// channel closed, then the capture thread is waited for, then the room handle goes.
void release(Active active);

}  // namespace kovala_desktop_lib::screen::share
