#pragma once
// The native video source behind a published track: the capture thread pushes I420 frames in,
// and whatever consumes the track (the encoder pipeline once published) is attached as a sink.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "room/video_frame.h"

namespace kovala_desktop_lib::room {

struct VideoResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class NativeVideoSource {
  public:
    using Sink = std::function<void(const VideoFrame&)>;

    NativeVideoSource(VideoResolution resolution, bool is_screencast)
        : resolution_(resolution), is_screencast_(is_screencast) {}

    VideoResolution resolution() const { return resolution_; }
    bool is_screencast() const { return is_screencast_; }

    // Stamps frames that carry no timestamp with the wall clock (microseconds since the Unix
    // epoch) and hands them to the sink, if one is attached.
    void capture_frame(const VideoFrame& frame);

    void set_sink(Sink sink);
    void clear_sink();

  private:
    VideoResolution resolution_;
    bool is_screencast_;
    std::mutex sink_mutex_;
    std::shared_ptr<const Sink> sink_;
};

}  // namespace kovala_desktop_lib::room
