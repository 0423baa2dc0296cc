#pragma once
// A second X client that records the input events the server delivers: pointer motion and
// buttons as seen on the root window, keys as raw device events.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kovala_test {

struct XInputRecord {
    enum class Type { motion, button_press, button_release, key_press, key_release };
    Type type;
    int detail = 0;  // button number or X keycode; 0 for motion
    int x = 0;       // root position of pointer events
    int y = 0;
    friend bool operator==(const XInputRecord&, const XInputRecord&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const XInputRecord& record) {
    static const char* names[] = {"motion", "button_press", "button_release", "key_press",
                                  "key_release"};
    return out << names[static_cast<int>(record.type)] << "(" << record.detail << " @ " << record.x
               << "," << record.y << ")";
}

class XRecorder {
  public:
    explicit XRecorder(const std::string& display_name)
        : display_(XOpenDisplay(display_name.c_str())) {
        if (!display_) throw std::runtime_error("recorder cannot reach " + display_name);
        int opcode = 0;
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display_.get(), "XInputExtension", &opcode, &event, &error)) {
            throw std::runtime_error("no XInput extension");
        }
        xi_opcode_ = opcode;
        int major = 2;
        int minor = 2;
        XIQueryVersion(display_.get(), &major, &minor);

        unsigned char pointer_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(pointer_bits, XI_Motion);
        XISetMask(pointer_bits, XI_ButtonPress);
        XISetMask(pointer_bits, XI_ButtonRelease);
        XISetMask(pointer_bits, XI_RawKeyPress);
        XISetMask(pointer_bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof(pointer_bits), pointer_bits};
        XISelectEvents(display_.get(), DefaultRootWindow(display_.get()), &mask, 1);
        XSync(display_.get(), False);
    }

    // Every event delivered since the last call. The server has queued the events of requests
    // that another client already synchronised before it answers our round trip.
    std::vector<XInputRecord> take() {
        XSync(display_.get(), False);
        std::vector<XInputRecord> records;
        while (XPending(display_.get())) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) continue;
            if (!XGetEventData(display_.get(), cookie)) continue;
            records.push_back(to_record(cookie));
            XFreeEventData(display_.get(), cookie);
        }
        return records;
    }

    // Only the button and key records of take().
    std::vector<XInputRecord> take_presses() {
        std::vector<XInputRecord> presses;
        for (const auto& record : take()) {
            if (record.type != XInputRecord::Type::motion) presses.push_back(record);
        }
        return presses;
    }

    std::pair<int, int> pointer() {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &x, &y, &wx,
                      &wy, &mask);
        return {x, y};
    }

    // Keysym of a keycode in the first group and level of the server's keymap.
    KeySym keysym(int keycode) {
        return XkbKeycodeToKeysym(display_.get(), static_cast<KeyCode>(keycode), 0, 0);
    }

    Display* display() const { return display_.get(); }

  private:
    static XInputRecord to_record(XGenericEventCookie* cookie) {
        using Type = XInputRecord::Type;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            return {cookie->evtype == XI_RawKeyPress ? Type::key_press : Type::key_release,
                    raw->detail, 0, 0};
        }
        auto* device = static_cast<XIDeviceEvent*>(cookie->data);
        const int x = static_cast<int>(device->root_x);
        const int y = static_cast<int>(device->root_y);
        if (cookie->evtype == XI_Motion) return {Type::motion, 0, x, y};
        return {cookie->evtype == XI_ButtonPress ? Type::button_press : Type::button_release,
                device->detail, x, y};
    }

    struct Closer {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, Closer> display_;
    int xi_opcode_ = 0;
};

}  // namespace kovala_test
