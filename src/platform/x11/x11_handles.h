#pragma once
// Owning handles for Xlib objects.
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace kovala_desktop_lib::platform::x11 {

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<::Display, DisplayCloser>;

// Anything Xlib hands out for the caller to XFree.
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};
template <class T>
using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

// Opens a connection to the named display, or to $DISPLAY when the name is empty.
inline DisplayHandle open_display(const std::string& name) {
    return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

}  // namespace kovala_desktop_lib::platform::x11
