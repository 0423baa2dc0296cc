// Waits for a top-level window with a given title to be mapped and prints the CLOCK_MONOTONIC
// time of its MapNotify, so a caller can time a program's start without polling the server.
//
//   window_map_waiter TITLE TIMEOUT_SECONDS
// prints "ready" once it listens, then "mapped <seconds>" (exit 0) or nothing (exit 1).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
    void operator()(unsigned char* data) const { XFree(data); }
};

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<std::string> text_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    // A window that is already gone answers with an error; ignore it like a missing title.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &raw) != Success) {
        return std::nullopt;
    }
    std::unique_ptr<unsigned char, XFreer> data(raw);
    if (!data || format != 8) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data.get()), count);
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TITLE TIMEOUT_SECONDS\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const double deadline = monotonic_seconds() + std::atof(argv[2]);

    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Display* dpy = display.get();
    const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);

    auto titled = [&](Window window) {
        for (Atom property : {net_wm_name, static_cast<Atom>(XA_WM_NAME)}) {
            if (text_property(dpy, window, property) == title) return true;
        }
        return false;
    };

    // Map times of windows whose title was not set yet when they appeared.
    std::map<Window, double> mapped_untitled;
    pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
    while (monotonic_seconds() < deadline) {
        if (XPending(dpy) == 0) {
            poll(&connection, 1, 50);
            continue;
        }
        XEvent event{};
        XNextEvent(dpy, &event);
        if (event.type == MapNotify && event.xmap.event == root) {
            const double at = monotonic_seconds();
            const Window window = event.xmap.window;
            XSelectInput(dpy, window, PropertyChangeMask);
            if (titled(window)) {
                std::printf("mapped %.6f\n", at);
                return 0;
            }
            mapped_untitled[window] = at;
        } else if (event.type == PropertyNotify) {
            auto found = mapped_untitled.find(event.xproperty.window);
            if (found != mapped_untitled.end() && titled(found->first)) {
                std::printf("mapped %.6f\n", found->second);
                return 0;
            }
        }
    }
    return 1;
}
