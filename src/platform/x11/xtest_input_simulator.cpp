/*
 * Drives synthetic pointer, wheel and key input through XTEST on one connection opened from
 * $DISPLAY. Every operation goes through post, which sends its requests under an X11ErrorTrap,
 * waits for the server with XSync and turns a protocol error, a false return from an XTest call or
 * a lost connection into a failure carrying that operation's code. LostConnections stops Xlib's
 * process-ending handler for these connections, and the per-connection exit handler sets
 * connection_lost_, after which every call fails. Keys pressed through a handle are tracked so its
 * destructor can release them.
 */
#include "platform/x11/xtest_input_simulator.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/x11_error_trap.h"
#include "platform/x11/x11_handles.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/xtest_key_map.h"

namespace kovala_desktop_lib::platform::x11 {
namespace {

using kovala_framework::fail;
using kovala_framework::Result;

// Xlib's default handler for a lost server connection ends the process. Ours spares the
// connections of input handles, whose own exit handler marks them dead, and passes every other
// connection on to the handler it replaced.
class LostConnections {
  public:
    static LostConnections& instance() {
        static LostConnections connections;
        return connections;
    }
    void spare(::Display* display) {
        // The process-wide handler is swapped in once, on the first spared connection, and the one
        // it replaces is kept in previous_.
        std::call_once(installed_,
                       [this] { previous_ = XSetIOErrorHandler(&LostConnections::on_io_error); });
        std::lock_guard lock(mutex_);
        spared_.insert(display);
    }
    void forget(::Display* display) {
        std::lock_guard lock(mutex_);
        spared_.erase(display);
    }

  private:
    static int on_io_error(::Display* display) {
        auto& self = instance();
        {
            std::lock_guard lock(self.mutex_);
            // Returning 0 keeps a spared connection away from the replaced handler; the simulator
            // learns of the loss through its exit handler instead.
            if (self.spared_.count(display)) return 0;
        }
        return self.previous_ ? self.previous_(display) : 0;
    }

    std::once_flag installed_;
    XIOErrorHandler previous_ = nullptr;
    std::mutex mutex_;
    std::set<::Display*> spared_;
};

// The XTEST request carries root coordinates as 16-bit values; larger ones would wrap around.
int to_x_coordinate(std::int32_t value) {
    // For example 40000 becomes 32767 and -40000 becomes -32768.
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
    // Left, and any value outside the enumeration, maps to Button1.
    return Button1;
}

constexpr unsigned wheel_up = Button4;
constexpr unsigned wheel_down = Button5;

class XTestInputSimulator final : public InputSimulator {
  public:
    XTestInputSimulator(DisplayHandle display, InputSimulatorSettings settings)
        : display_(std::move(display)), settings_(settings) {
        // Registering here and forgetting in the destructor keeps the pointer in the spared set
        // only while the connection is open.
        LostConnections::instance().spare(display_.get());
        // this is passed as the exit handler's data, so a lost connection flags this object.
        XSetIOErrorExitHandler(display_.get(), &XTestInputSimulator::on_connection_lost, this);
    }

    ~XTestInputSimulator() override {
        // Releases every key this handle left pressed; XSync makes the server take the releases
        // before the connection closes.
        if (!connection_lost_) {
            for (auto keycode : held_keys_)
                XTestFakeKeyEvent(display_.get(), keycode, False, CurrentTime);
            XSync(display_.get(), False);
        }
        LostConnections::instance().forget(display_.get());
    }

    XTestInputSimulator(const XTestInputSimulator&) = delete;
    XTestInputSimulator& operator=(const XTestInputSimulator&) = delete;

    Result<void> move_mouse(std::int32_t x, std::int32_t y) override {
        return post(input_failure::move_mouse, [&] {
            // Screen -1 means the current screen, so x and y are root-window coordinates.
            return XTestFakeMotionEvent(display_.get(), -1, to_x_coordinate(x), to_x_coordinate(y),
                                        CurrentTime);
        });
    }

    Result<void> button(MouseButton button, KeyDirection direction) override {
        const unsigned number = x_button(button);
        return post(input_failure::mouse_button, [&] {
            bool sent = true;
            // A click sends press then release; && skips the release when the press call returned
            // false.
            if (direction != KeyDirection::release) {
                sent = sent && XTestFakeButtonEvent(display_.get(), number, True, CurrentTime);
            }
            if (direction != KeyDirection::press) {
                sent = sent && XTestFakeButtonEvent(display_.get(), number, False, CurrentTime);
            }
            return sent;
        });
    }

    Result<void> scroll_vertical(std::int32_t lines) override {
        // Negative counts scroll up. Widening to 64 bits before abs avoids overflow at INT32_MIN.
        // For example -3 posts three Button4 clicks, 250 posts 100 Button5 clicks, and 0 posts
        // none but still syncs and succeeds.
        const unsigned number = lines < 0 ? wheel_up : wheel_down;
        const auto clicks = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(lines)),
                                                   max_wheel_clicks_per_scroll);
        return post(input_failure::scroll, [&] {
            bool sent = true;
            for (std::int64_t i = 0; i < clicks && sent; ++i) {
                sent = XTestFakeButtonEvent(display_.get(), number, True, CurrentTime) &&
                       XTestFakeButtonEvent(display_.get(), number, False, CurrentTime);
            }
            return sent;
        });
    }

    Result<void> key(std::uint16_t mac_key_code, KeyDirection direction) override {
        // An unmapped key fails at its first step: press_key for a press or a click, release_key
        // for a release alone.
        const auto keycode = x_keycode_for_mac_key(mac_key_code);
        if (direction != KeyDirection::release) {
            if (!keycode) return fail(input_failure::press_key);
            // A failed press returns before the release, so a click never releases a key it did
            // not press.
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

    Result<DisplayRect> main_display_bounds() override {
        // Checked first so a dead connection is not queried at all.
        if (connection_lost_) return fail(input_failure::display_size);
        X11ErrorTrap trap(display_.get());
        const auto monitors = read_monitors(display_.get());
        const auto main = main_monitor_index(monitors);
        // The monitor query waits for its reply, so any error of it has arrived already.
        if (trap.error_code() != 0 || connection_lost_ || !main) {
            return fail(input_failure::display_size);
        }
        const Monitor& monitor = monitors[*main];
        return DisplayRect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                           static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
    }

  private:
    Result<void> post_key(std::uint8_t keycode, bool down, const char* failure) {
        // The delay comes before every key event, presses and releases alike.
        if (settings_.key_event_delay.count() > 0)
            std::this_thread::sleep_for(settings_.key_event_delay);
        auto result = post(
            failure, [&] { return XTestFakeKeyEvent(display_.get(), keycode, down, CurrentTime); });
        // held_keys_ changes only after the server took the event, and a key is stored once, so a
        // key pressed twice is released once at destruction.
        if (result) {
            auto held = std::find(held_keys_.begin(), held_keys_.end(), keycode);
            if (down && held == held_keys_.end()) held_keys_.push_back(keycode);
            if (!down && held != held_keys_.end()) held_keys_.erase(held);
        }
        return result;
    }

    // Sends the requests and waits until the server has handled them, so events land in order.
    template <class Requests>
    Result<void> post(const char* failure, Requests requests) {
        // Checked before sending and again after the sync, since the flag can be set while the
        // requests are in flight.
        if (connection_lost_) return fail(failure);
        X11ErrorTrap trap(display_.get());
        const bool sent = requests();
        // failed_after_sync comes first in the condition, so the sync runs even when the XTest
        // call returned false.
        if (trap.failed_after_sync() || !sent || connection_lost_) return fail(failure);
        return {};
    }

    static void on_connection_lost(::Display*, void* self) {
        static_cast<XTestInputSimulator*>(self)->connection_lost_ = true;
    }

    DisplayHandle display_;
    InputSimulatorSettings settings_;
    std::vector<std::uint8_t> held_keys_;  // pressed through this handle and not yet released
    bool connection_lost_ = false;         // set by Xlib; every later operation fails
};

}  // namespace

Result<InputSimulatorPtr> create_xtest_input_simulator(const InputSimulatorSettings& settings) {
    // An empty name opens $DISPLAY.
    DisplayHandle display = open_display("");
    if (!display) return fail(input_failure::no_connection);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Without XTEST the handle closes the connection and creation fails as no_connection.
    if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
        return fail(input_failure::no_connection);
    }
    return InputSimulatorPtr(std::make_unique<XTestInputSimulator>(std::move(display), settings));
}

}  // namespace kovala_desktop_lib::platform::x11
