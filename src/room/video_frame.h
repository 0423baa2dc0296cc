/*
 * Holds a planar I420 image in three tightly packed planes, plus the frame record that carries it
 * with a rotation and a timestamp. The chroma planes are half the size in each dimension, rounded
 * up, so odd sizes still cover the last column and row.
 */
#pragma once
// I420 frames as the capture thread produces them and the video source consumes them.
#include <cstdint>
#include <memory>
#include <vector>

namespace kovala_desktop_lib::room {

class I420Buffer {
  public:
    I420Buffer(int width, int height)
        : width_(width),
          height_(height),
          stride_y_(width),
          stride_uv_((width + 1) / 2),
          y_(static_cast<std::size_t>(stride_y_) * height),
          u_(static_cast<std::size_t>(stride_uv_) * ((height + 1) / 2)),
          v_(u_.size()) {}

    int width() const { return width_; }
    int height() const { return height_; }
    int stride_y() const { return stride_y_; }
    int stride_u() const { return stride_uv_; }
    int stride_v() const { return stride_uv_; }
    std::uint8_t* mutable_data_y() { return y_.data(); }
    std::uint8_t* mutable_data_u() { return u_.data(); }
    std::uint8_t* mutable_data_v() { return v_.data(); }
    const std::uint8_t* data_y() const { return y_.data(); }
    const std::uint8_t* data_u() const { return u_.data(); }
    const std::uint8_t* data_v() const { return v_.data(); }

  private:
    int width_;
    int height_;
    int stride_y_;
    int stride_uv_;
    std::vector<std::uint8_t> y_;
    std::vector<std::uint8_t> u_;
    std::vector<std::uint8_t> v_;
};

enum class VideoRotation { Rotation0 = 0, Rotation90 = 90, Rotation180 = 180, Rotation270 = 270 };

struct VideoFrame {
    VideoRotation rotation = VideoRotation::Rotation0;
    std::int64_t timestamp_us = 0;  // 0: the source stamps it with the wall clock
    std::shared_ptr<I420Buffer> buffer;
};

}  // namespace kovala_desktop_lib::room
