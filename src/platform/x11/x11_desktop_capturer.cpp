#include "platform/x11/x11_desktop_capturer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>

#include "platform/x11/cursor_overlay.h"
#include "platform/x11/shm_image.h"
#include "platform/x11/x11_error_trap.h"
#include "platform/x11/x11_handles.h"
#include "platform/x11/x11_monitors.h"

namespace kovala_desktop_lib::platform::x11 {

namespace {

bool is_bgra_visual(const Visual* visual) {
    return visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff;
}

class X11DesktopCapturer final : public DesktopCapturer {
  public:
    X11DesktopCapturer(DisplayHandle display, bool draw_cursor)
        : display_(std::move(display)), draw_cursor_(draw_cursor) {}

    bool initialise() {
        ::Display* display = display_.get();
        const int screen = DefaultScreen(display);
        root_ = RootWindow(display, screen);
        visual_ = DefaultVisual(display, screen);
        depth_ = DefaultDepth(display, screen);
        if (!XShmQueryExtension(display) || !is_bgra_visual(visual_)) return false;
        int event_base = 0;
        int error_base = 0;
        has_xfixes_ = XFixesQueryExtension(display, &event_base, &error_base) != 0;
        if (XRRQueryExtension(display, &event_base, &error_base)) {
            randr_event_base_ = event_base;
            XRRSelectInput(display, root_, RRScreenChangeNotifyMask);
        }
        if (!update_region()) return false;
        return true;
    }

    void start(Callback callback) override { callback_ = std::move(callback); }

    void capture_frame() override {
        if (!callback_) return;
        if (screen_changed() || !image_) geometry_stale_ = true;
        if (geometry_stale_ && !update_region()) {
            callback_(CaptureResult::TemporaryError, nullptr);
            return;
        }
        ::Display* display = display_.get();
        XImage* image = image_->image();
        {
            // A grab reads its reply, so any error is reported inside the call.
            X11ErrorTrap trap(display);
            if (!XShmGetImage(display, root_, image, region_.x, region_.y, AllPlanes)) {
                geometry_stale_ = true;
                callback_(CaptureResult::TemporaryError, nullptr);
                return;
            }
        }
        auto* pixels = reinterpret_cast<std::uint8_t*>(image->data);
        if (draw_cursor_ && has_xfixes_) draw_pointer(pixels, image->bytes_per_line);
        const DesktopFrame frame{region_.width, region_.height, image->bytes_per_line, pixels};
        callback_(CaptureResult::Ok, &frame);
    }

  private:
    // Takes the server's queued events; true when the screen's configuration changed.
    bool screen_changed() {
        bool changed = false;
        ::Display* display = display_.get();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        return changed;
    }

    // Finds the main monitor again and makes a grab image of its size when that changed.
    bool update_region() {
        ::Display* display = display_.get();
        const std::vector<Monitor> monitors = read_monitors(display);
        const std::optional<std::size_t> main = main_monitor_index(monitors);
        if (!main) return false;
        Monitor region = monitors[*main];
        // Keep the grab inside the root window, which a monitor may overhang.
        const int screen_width = DisplayWidth(display, DefaultScreen(display));
        const int screen_height = DisplayHeight(display, DefaultScreen(display));
        region.x = std::clamp(region.x, 0, screen_width);
        region.y = std::clamp(region.y, 0, screen_height);
        region.width = std::min(region.width, screen_width - region.x);
        region.height = std::min(region.height, screen_height - region.y);
        if (region.width <= 0 || region.height <= 0) return false;
        if (!image_ || region.width != region_.width || region.height != region_.height) {
            image_.reset();
            image_ = ShmImage::create(display, visual_, depth_, region.width, region.height);
            if (!image_ || image_->image()->bits_per_pixel != 32 ||
                image_->image()->byte_order != LSBFirst) {
                image_.reset();
                return false;
            }
        }
        region_ = region;
        geometry_stale_ = false;
        return true;
    }

    void draw_pointer(std::uint8_t* pixels, int stride) {
        XFreePtr<XFixesCursorImage> cursor(XFixesGetCursorImage(display_.get()));
        if (!cursor) return;
        const CursorImage image{cursor->x - cursor->xhot - region_.x,
                                cursor->y - cursor->yhot - region_.y, cursor->width, cursor->height,
                                cursor->pixels};
        draw_cursor(pixels, region_.width, region_.height, stride, image);
    }

    DisplayHandle display_;  // declared first: closed after the image is detached
    bool draw_cursor_;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool has_xfixes_ = false;
    int randr_event_base_ = -1;
    bool geometry_stale_ = false;
    Monitor region_;
    std::unique_ptr<ShmImage> image_;
    Callback callback_;
};

}  // namespace

std::unique_ptr<DesktopCapturer> make_x11_desktop_capturer(const CaptureOptions& options,
                                                           const std::string& display_name) {
    DisplayHandle display = open_display(display_name);
    if (!display) return nullptr;
    auto capturer = std::make_unique<X11DesktopCapturer>(std::move(display), options.draw_cursor);
    if (!capturer->initialise()) return nullptr;
    return capturer;
}

}  // namespace kovala_desktop_lib::platform::x11
