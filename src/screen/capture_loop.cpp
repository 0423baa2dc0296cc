/*
 * Runs a share's capture thread: it makes a desktop capturer, routes its frames through a
 * FrameFeed into the video source, and requests a frame every kFramePeriod until the stop channel
 * ends the wait. If no capturer can be made, every handle passed in is released at once, which
 * tells the waiting start that no frame will come.
 */
#include "screen/capture_loop.h"

#include <cstdio>

#include "screen/frame_feed.h"

namespace kovala_desktop_lib::screen::share {

namespace {
std::size_t active_display_count(const platform::Displays* displays) {
    if (!displays) return 0;
    const auto list = displays->active_displays();
    return list ? list->size() : 0;
}
}  // namespace

void capture_loop(std::shared_ptr<room::NativeVideoSource> source, StopReceiver stop,
                  std::promise<void> first_frame, SharedDisplay shared_display,
                  CapturePlatform capture) {
    // The display list is read once per thread.
    platform::CaptureOptions options;
    options.draw_cursor = true;
    // The display picker is allowed only when at least two displays are active; with no display
    // list, the count is 0.
    options.allow_picker = active_display_count(capture.displays.get()) >= 2;

    std::unique_ptr<platform::DesktopCapturer> capturer;
    if (capture.make_capturer) capturer = capture.make_capturer(options);
    if (!capturer) {
        std::fputs("[kovala] failed to create desktop capturer\n", stderr);
        shared_display.reset();
        { const std::promise<void> unsent = std::move(first_frame); }
        { const StopReceiver gone = std::move(stop); }
        source.reset();
        return;
    }

    auto feed = std::make_shared<FrameFeed>(std::move(first_frame), std::move(source),
                                            std::move(shared_display), std::move(capture.displays));
    capturer->start([feed = std::move(feed)](platform::CaptureResult result,
                                             const platform::DesktopFrame* frame) {
        feed->on_frame(result, frame);
    });

    // Any wait outcome other than a timeout, either a stop message or a closed channel, ends the
    // loop.
    while (stop.wait_for(kFramePeriod) == StopReceiver::Wait::TimedOut) {
        capturer->capture_frame();
    }

    std::fputs("[kovala] screen capture stopped\n", stderr);
    capturer.reset();  // with it the frame callback's state
    // The receiver is released only after the capturer, so no frame request can still run once the
    // channel end is gone.
    const StopReceiver gone = std::move(stop);
}

}  // namespace kovala_desktop_lib::screen::share
