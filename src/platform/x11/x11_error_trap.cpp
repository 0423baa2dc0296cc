#include "platform/x11/x11_error_trap.h"

#include <mutex>

namespace kovala_desktop_lib::platform::x11 {

namespace {
// Xlib reports an error on the thread that reads the server's answer, which is the thread
// making the call on that connection.
thread_local X11ErrorTrap* current_trap = nullptr;
XErrorHandler previous_handler = nullptr;
std::once_flag install_once;
}  // namespace

int trap_handler(::Display* display, XErrorEvent* event) {
    for (X11ErrorTrap* trap = current_trap; trap; trap = trap->outer_) {
        if (trap->display_ == display) {
            if (trap->error_code_ == 0) trap->error_code_ = event->error_code;
            return 0;
        }
    }
    return previous_handler ? previous_handler(display, event) : 0;
}

X11ErrorTrap::X11ErrorTrap(::Display* display) : display_(display), outer_(current_trap) {
    std::call_once(install_once, [] { previous_handler = XSetErrorHandler(trap_handler); });
    current_trap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    current_trap = outer_;
}

bool X11ErrorTrap::failed_after_sync() {
    XSync(display_, False);
    return error_code_ != 0;
}

}  // namespace kovala_desktop_lib::platform::x11
