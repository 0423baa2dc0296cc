#include "platform/x11/xtest_input_simulator.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/x11/xtest_key_map.h"

namespace kovala_desktop_lib::platform::x11 {
namespace {

using kovala_framework::fail;
using kovala_framework::Result;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct MonitorsFree {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
using MonitorsPtr = std::unique_ptr<XRRMonitorInfo, MonitorsFree>;

// Xlib reports protocol and connection errors through process-wide handlers. Ours note errors
// on the connections of our handles and pass every other one on to the handler they replaced.
class ProtocolErrors {
  public:
    static ProtocolErrors& instance() {
        static ProtocolErrors errors;
        return errors;
    }

    void watch(Display* display) {
        std::call_once(installed_, [this] {
            previous_ = XSetErrorHandler(&ProtocolErrors::on_error);
            previous_io_ = XSetIOErrorHandler(&ProtocolErrors::on_io_error);
        });
        std::lock_guard lock(mutex_);
        failed_[display] = false;
    }
    void unwatch(Display* display) {
        std::lock_guard lock(mutex_);
        failed_.erase(display);
    }
    // True when an error arrived on the connection since the last call.
    bool take(Display* display) {
        std::lock_guard lock(mutex_);
        auto found = failed_.find(display);
        if (found == failed_.end()) return false;
        return std::exchange(found->second, false);
    }

  private:
    static int on_error(Display* display, XErrorEvent* event) {
        auto& self = instance();
        {
            std::lock_guard lock(self.mutex_);
            auto found = self.failed_.find(display);
            if (found != self.failed_.end()) {
                found->second = true;
                return 0;
            }
        }
        return self.previous_ ? self.previous_(display, event) : 0;
    }

    // A lost connection of ours is left to the handle's exit handler; others go on as before.
    static int on_io_error(Display* display) {
        auto& self = instance();
        {
            std::lock_guard lock(self.mutex_);
            if (self.failed_.count(display)) return 0;
        }
        return self.previous_io_ ? self.previous_io_(display) : 0;
    }

    std::once_flag installed_;
    XErrorHandler previous_ = nullptr;
    XIOErrorHandler previous_io_ = nullptr;
    std::mutex mutex_;
    std::unordered_map<Display*, bool> failed_;
};

// The XTEST request carries root coordinates as 16-bit values; larger ones would wrap around.
int to_x_coordinate(std::int32_t value) {
    return std::clamp<std::int32_t>(value, -32768, 32767);
}

unsigned x_button(MouseButton button) {
    switch (button) {
        case MouseButton::middle:
            return Button2;
        case MouseButton::right:
            return Button3;
        case MouseButton::left:
            break;
    }
    return Button1;
}

constexpr unsigned wheel_up = Button4;
constexpr unsigned wheel_down = Button5;

class XTestInputSimulator final : public InputSimulator {
  public:
    XTestInputSimulator(DisplayPtr display, InputSimulatorSettings settings)
        : display_(std::move(display)), settings_(settings) {
        ProtocolErrors::instance().watch(display_.get());
        // A lost server connection would otherwise end the process; with this handler Xlib marks
        // the connection dead and every later operation fails with its own text.
        XSetIOErrorExitHandler(display_.get(), &XTestInputSimulator::on_connection_lost, this);
    }

    ~XTestInputSimulator() override {
        if (connection_lost_) {
            ProtocolErrors::instance().unwatch(display_.get());
            return;
        }
        for (auto keycode : held_keys_)
            XTestFakeKeyEvent(display_.get(), keycode, False, CurrentTime);
        XSync(display_.get(), False);
        ProtocolErrors::instance().unwatch(display_.get());
    }

    XTestInputSimulator(const XTestInputSimulator&) = delete;
    XTestInputSimulator& operator=(const XTestInputSimulator&) = delete;

    Result<void> move_mouse(std::int32_t x, std::int32_t y) override {
        bool sent = XTestFakeMotionEvent(display_.get(), -1, to_x_coordinate(x), to_x_coordinate(y),
                                         CurrentTime);
        return settle(sent, input_failure::move_mouse);
    }

    Result<void> button(MouseButton button, KeyDirection direction) override {
        const unsigned number = x_button(button);
        bool sent = true;
        if (direction != KeyDirection::release)
            sent = sent && XTestFakeButtonEvent(display_.get(), number, True, CurrentTime);
        if (direction != KeyDirection::press)
            sent = sent && XTestFakeButtonEvent(display_.get(), number, False, CurrentTime);
        return settle(sent, input_failure::mouse_button);
    }

    Result<void> scroll_vertical(std::int32_t lines) override {
        const unsigned number = lines < 0 ? wheel_up : wheel_down;
        const auto clicks = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(lines)),
                                                   max_wheel_clicks_per_scroll);
        bool sent = true;
        for (std::int64_t i = 0; i < clicks && sent; ++i) {
            sent = XTestFakeButtonEvent(display_.get(), number, True, CurrentTime) &&
                   XTestFakeButtonEvent(display_.get(), number, False, CurrentTime);
        }
        return settle(sent, input_failure::scroll);
    }

    Result<void> key(std::uint16_t mac_key_code, KeyDirection direction) override {
        const auto keycode = x_keycode_for_mac_key(mac_key_code);
        if (direction != KeyDirection::release) {
            if (!keycode) return fail(input_failure::press_key);
            if (auto pressed = post_key(*keycode, true, input_failure::press_key); !pressed)
                return pressed;
        }
        if (direction != KeyDirection::press) {
            if (!keycode) return fail(input_failure::release_key);
            if (auto released = post_key(*keycode, false, input_failure::release_key); !released)
                return released;
        }
        return {};
    }

    Result<DisplaySize> main_display_size() override {
        if (connection_lost_) return fail(input_failure::display_size);
        Display* display = display_.get();
        ProtocolErrors::instance().take(display);
        const Window root = DefaultRootWindow(display);
        int event_base = 0;
        int error_base = 0;
        if (XRRQueryExtension(display, &event_base, &error_base)) {
            int count = 0;
            MonitorsPtr monitors(XRRGetMonitors(display, root, True, &count));
            if (ProtocolErrors::instance().take(display) || connection_lost_) {
                return fail(input_failure::display_size);
            }
            if (monitors && count > 0) {
                const XRRMonitorInfo* chosen = monitors.get();
                for (int i = 0; i < count; ++i) {
                    if (monitors.get()[i].primary) chosen = &monitors.get()[i];
                }
                return DisplaySize{chosen->width, chosen->height};
            }
        }
        const int screen = DefaultScreen(display);
        return DisplaySize{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    }

  private:
    Result<void> post_key(std::uint8_t keycode, bool down, const char* failure) {
        if (settings_.key_event_delay.count() > 0)
            std::this_thread::sleep_for(settings_.key_event_delay);
        const bool sent =
            XTestFakeKeyEvent(display_.get(), keycode, down ? True : False, CurrentTime);
        auto result = settle(sent, failure);
        if (result) {
            auto held = std::find(held_keys_.begin(), held_keys_.end(), keycode);
            if (down && held == held_keys_.end()) held_keys_.push_back(keycode);
            if (!down && held != held_keys_.end()) held_keys_.erase(held);
        }
        return result;
    }

    // Waits until the server has handled every request, so events land in order.
    Result<void> settle(bool sent, const char* failure) {
        if (connection_lost_) return fail(failure);
        XSync(display_.get(), False);
        const bool rejected = ProtocolErrors::instance().take(display_.get());
        if (!sent || rejected || connection_lost_) return fail(failure);
        return {};
    }

    static void on_connection_lost(Display*, void* self) {
        static_cast<XTestInputSimulator*>(self)->connection_lost_ = true;
    }

    DisplayPtr display_;
    InputSimulatorSettings settings_;
    std::vector<std::uint8_t> held_keys_;  // pressed through this handle and not yet released
    bool connection_lost_ = false;
};

}  // namespace

Result<InputSimulatorPtr> create_xtest_input_simulator(const InputSimulatorSettings& settings) {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return fail(input_failure::no_connection);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
        return fail(input_failure::no_connection);
    }
    return InputSimulatorPtr(std::make_unique<XTestInputSimulator>(std::move(display), settings));
}

}  // namespace kovala_desktop_lib::platform::x11

namespace kovala_desktop_lib::platform {

kovala_framework::Result<InputSimulatorPtr> create_input_simulator(
    const InputSimulatorSettings& settings) {
    return x11::create_xtest_input_simulator(settings);
}

}  // namespace kovala_desktop_lib::platform
