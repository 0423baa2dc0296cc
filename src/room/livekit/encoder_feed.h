#pragma once
// Hands frames from the video source to the encoder pipeline's appsrc: copies each I420 frame
// into a buffer, stamps it from the frame's wall-clock time and follows size changes with new
// caps. Called on the capture thread; safe against a concurrent shutdown.
#include <gst/app/gstappsrc.h>

#include <cstdint>
#include <mutex>

#include "room/livekit/glib_handles.h"
#include "room/video_frame.h"

namespace kovala_desktop_lib::room::livekit {

class EncoderFeed {
  public:
    EncoderFeed(GstElement* appsrc, GstElement* pipeline);
    void push(const VideoFrame& frame);
    // Stops pushing; a frame in flight finishes or is dropped.
    void shut();
    std::uint64_t frames_pushed() const;

  private:
    GstClockTime running_time_now() const;

    mutable std::mutex mutex_;
    GstPtr<GstElement> appsrc_;
    GstPtr<GstElement> pipeline_;
    int width_ = 0;
    int height_ = 0;
    bool have_origin_ = false;
    std::int64_t origin_us_ = 0;       // wall-clock stamp of the first frame
    GstClockTime origin_running_ = 0;  // pipeline running time when it arrived
    GstClockTime last_pts_ = GST_CLOCK_TIME_NONE;
    std::uint64_t pushed_ = 0;
    bool shut_ = false;
};

}  // namespace kovala_desktop_lib::room::livekit
