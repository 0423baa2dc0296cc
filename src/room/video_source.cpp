/*
 * Passes captured frames to whichever sink is attached, stamping unstamped ones with wall-clock
 * microseconds. The sink handle is swapped under a mutex, but the sink itself is called outside
 * it.
 */
#include "room/video_source.h"

#include <chrono>

namespace kovala_desktop_lib::room {

void NativeVideoSource::capture_frame(const VideoFrame& frame) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sink_mutex_);
        // The sink is copied under the lock and called after releasing it, so set_sink and
        // clear_sink never wait on a running sink, and a sink replaced mid-call stays alive until
        // that call returns.
        sink = sink_;
    }
    if (!sink) return;
    if (frame.timestamp_us != 0) {
        (*sink)(frame);
        return;
    }
    // The caller's frame is left untouched; only the copy receives the timestamp.
    VideoFrame stamped = frame;
    stamped.timestamp_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    (*sink)(stamped);
}

void NativeVideoSource::set_sink(Sink sink) {
    auto shared = std::make_shared<const Sink>(std::move(sink));
    std::lock_guard lock(sink_mutex_);
    sink_ = std::move(shared);
}

void NativeVideoSource::clear_sink() {
    std::lock_guard lock(sink_mutex_);
    sink_.reset();
}

}  // namespace kovala_desktop_lib::room
