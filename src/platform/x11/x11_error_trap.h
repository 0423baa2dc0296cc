#pragma once
// Catches X protocol errors raised on one connection by the current thread, so a failed request
// becomes a result instead of Xlib's default handler ending the process. Errors on other
// connections or other threads go to the handler that was installed before ours. Errors of
// requests without a reply arrive later: call failed_after_sync() before the trap ends.
#include <X11/Xlib.h>

namespace kovala_desktop_lib::platform::x11 {

class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(::Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far, then reports whether any of
    // them failed since the trap was set.
    bool failed_after_sync();
    int error_code() const { return error_code_; }

  private:
    friend int trap_handler(::Display*, XErrorEvent*);
    ::Display* display_;
    X11ErrorTrap* outer_;
    int error_code_ = 0;
};

}  // namespace kovala_desktop_lib::platform::x11
