/*
 * Copies captured I420 frames into new GStreamer buffers and pushes them into the appsrc, under
 * one mutex shared with shut and frames_pushed. New caps are set whenever the frame size differs
 * from the last one pushed. Each buffer's PTS and DTS come from the frame's microsecond capture
 * stamp, mapped onto the pipeline's running time and kept strictly increasing.
 */
#include "room/livekit/encoder_feed.h"

#include <gst/video/video.h>

#include <cstring>

namespace kovala_desktop_lib::room::livekit {
namespace {

// A stamp more than one second from the current running time, either way, triggers a re-anchor.
constexpr GstClockTime kMaxClockSkew = GST_SECOND;

// Copies row by row because the two strides can differ; only row_bytes of each row are written, so
// row padding is left as allocated.
void copy_plane(std::uint8_t* dest, int dest_stride, const std::uint8_t* src, int src_stride,
                int row_bytes, int rows) {
    for (int row = 0; row < rows; ++row) {
        std::memcpy(dest + static_cast<std::ptrdiff_t>(row) * dest_stride,
                    src + static_cast<std::ptrdiff_t>(row) * src_stride,
                    static_cast<std::size_t>(row_bytes));
    }
}

}  // namespace

EncoderFeed::EncoderFeed(GstElement* appsrc, GstElement* pipeline)
    : appsrc_(GST_ELEMENT(gst_object_ref(appsrc))),
      pipeline_(GST_ELEMENT(gst_object_ref(pipeline))) {}

GstClockTime EncoderFeed::running_time_now() const {
    GstPtr<GstClock> clock(gst_element_get_clock(pipeline_.get()));
    if (!clock) return 0;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    // Before the pipeline has a clock, or while the clock is behind the base time, the running
    // time reads as 0.
    return now > base ? now - base : 0;
}

void EncoderFeed::push(const VideoFrame& frame) {
    const auto& source = frame.buffer;
    // Missing or zero-sized frames are dropped before the lock is taken.
    if (!source || source->width() <= 0 || source->height() <= 0) return;
    std::lock_guard lock(mutex_);
    if (shut_) return;
    const int width = source->width();
    const int height = source->height();

    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(width),
                              static_cast<guint>(height));
    // width_ and height_ start at 0, so the first frame always sets caps.
    if (width != width_ || height != height_) {
        // The display's own pixel size; a change renegotiates downstream.
        GST_VIDEO_INFO_FPS_N(&info) = 0;
        GST_VIDEO_INFO_FPS_D(&info) = 1;
        CapsPtr caps(gst_video_info_to_caps(&info));
        gst_app_src_set_caps(GST_APP_SRC(appsrc_.get()), caps.get());
        width_ = width;
        height_ = height;
    }

    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    // Odd sizes round up: a 1921x1081 frame has 961x541 chroma planes.
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    copy_plane(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0),
               GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), source->data_y(), source->stride_y(), width,
               height);
    copy_plane(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1),
               GST_VIDEO_INFO_PLANE_STRIDE(&info, 1), source->data_u(), source->stride_u(),
               chroma_width, chroma_height);
    copy_plane(map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 2),
               GST_VIDEO_INFO_PLANE_STRIDE(&info, 2), source->data_v(), source->stride_v(),
               chroma_width, chroma_height);
    gst_buffer_unmap(buffer, &map);

    // Presentation times keep the spacing of the capture stamps, anchored to the pipeline's
    // running time when the first frame came in. A wall-clock step (a time sync, a suspend)
    // re-anchors them: frames stamped far ahead would be held back by the network sink until
    // that time, and frames far behind would all be late.
    const GstClockTime now = running_time_now();
    const auto far_from_now = [now](GstClockTime pts) {
        return pts > now + kMaxClockSkew || pts + kMaxClockSkew < now;
    };
    // Example: origin 1,000,000 µs at running time 5 s; a frame stamped 1,033,000 µs gets 5.033 s,
    // and a stamp before the origin gets 5 s.
    const auto stamp = [this](std::int64_t timestamp_us) {
        const std::int64_t offset_us = timestamp_us - origin_us_;
        return offset_us > 0 ? origin_running_ + static_cast<GstClockTime>(offset_us) * 1000
                             : origin_running_;
    };
    if (!have_origin_ || far_from_now(stamp(frame.timestamp_us))) {
        origin_us_ = frame.timestamp_us;
        origin_running_ = now;
        have_origin_ = true;
    }
    GstClockTime pts = stamp(frame.timestamp_us);
    // Equal or backward stamps, as right after a re-anchor, move 1 ns past the last PTS so no two
    // buffers share a timestamp.
    if (GST_CLOCK_TIME_IS_VALID(last_pts_) && pts <= last_pts_) pts = last_pts_ + 1;
    last_pts_ = pts;
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = pts;

    gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), buffer);  // takes the buffer
    // Counts each buffer handed to the appsrc, whatever the push returned.
    ++pushed_;
}

void EncoderFeed::shut() {
    std::lock_guard lock(mutex_);
    // push checks this flag under the same mutex, so once shut returns no further buffer is
    // pushed.
    shut_ = true;
}

std::uint64_t EncoderFeed::frames_pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

}  // namespace kovala_desktop_lib::room::livekit
