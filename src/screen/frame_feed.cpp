/*
 * Converts each successful captured frame to I420 and pushes it into the share's video source,
 * reusing one buffer until the frame size changes. On the first converted frame it matches the
 * frame size to a display, stores that display's rectangle in the shared slot, and only then
 * fulfils the first-frame promise.
 */
#include "screen/frame_feed.h"

#include <libyuv/convert.h>

#include <mutex>

#include "screen/display_match.h"

namespace kovala_desktop_lib::screen::share {

FrameFeed::FrameFeed(std::promise<void> first_frame,
                     std::shared_ptr<room::NativeVideoSource> source, SharedDisplay shared_display,
                     std::shared_ptr<const platform::Displays> displays)
    : first_frame_(std::move(first_frame)),
      source_(std::move(source)),
      shared_display_(std::move(shared_display)),
      displays_(std::move(displays)) {
    video_frame_.rotation = room::VideoRotation::Rotation0;
    video_frame_.timestamp_us = 0;
    // A 1×1 placeholder; the first real frame replaces it because the stored sizes start at 0.
    video_frame_.buffer = std::make_shared<room::I420Buffer>(1, 1);
}

void FrameFeed::on_frame(platform::CaptureResult result, const platform::DesktopFrame* frame) {
    if (result != platform::CaptureResult::Ok || !frame) return;
    const std::int32_t width = frame->width;
    const std::int32_t height = frame->height;
    if (width <= 0 || height <= 0) return;

    // Reallocating only on a size change keeps one buffer across frames of the same size; for
    // example, a switch from 1920×1080 to 2560×1440 allocates a new buffer once.
    if (width != last_width_ || height != last_height_) {
        video_frame_.buffer = std::make_shared<room::I420Buffer>(width, height);
        last_width_ = width;
        last_height_ = height;
    }
    room::I420Buffer& buffer = *video_frame_.buffer;
    libyuv::ARGBToI420(frame->pixels, frame->stride, buffer.mutable_data_y(), buffer.stride_y(),
                       buffer.mutable_data_u(), buffer.stride_u(), buffer.mutable_data_v(),
                       buffer.stride_v(), width, height);
    source_->capture_frame(video_frame_);

    // The promise is moved out and cleared, so this block runs once per feed.
    if (first_frame_) {
        std::promise<void> sender = std::move(*first_frame_);
        first_frame_.reset();
        std::optional<DisplayBounds> bounds;
        // With no display list, the stored bounds become empty.
        if (displays_) bounds = captured_display_bounds(*displays_, width, height);
        {
            std::lock_guard lock(shared_display_->lock);
            shared_display_->bounds = bounds;
        }
        // The rectangle is in place before the start hears of the frame. A start that has
        // already given up no longer listens, which is fine.
        try {
            // If setting the value throws future_error, the catch keeps the exception from
            // escaping the capture callback.
            sender.set_value();
        } catch (const std::future_error&) {
        }
    }
}

}  // namespace kovala_desktop_lib::screen::share
