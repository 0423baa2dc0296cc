#pragma once
// An XImage whose pixels live in a System V shared-memory segment that the X server writes
// into directly.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>

namespace kovala_desktop_lib::platform::x11 {

class ShmImage {
  public:
    // Null when the image, the segment or the server's attachment cannot be made.
    static std::unique_ptr<ShmImage> create(::Display* display, Visual* visual, int depth,
                                            int width, int height);

    explicit ShmImage(::Display* display) : display_(display) {}
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    XImage* image() const { return image_; }

  private:
    ::Display* display_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    bool segment_removed_ = false;
};

}  // namespace kovala_desktop_lib::platform::x11
