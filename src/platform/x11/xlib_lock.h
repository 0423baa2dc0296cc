#pragma once
// One process-wide lock for Xlib. The extension libraries (Xext, Xrandr, Xfixes, XTest) keep
// per-extension lists of open connections that are created, searched and pruned without
// reliable locking, so connections opened, used and closed on different threads at once can
// lose or corrupt entries. Every Xlib call of ours holds this lock; it is recursive so that
// helpers holding it may open and close connections.
#include <mutex>

namespace kovala_desktop_lib::platform::x11 {

inline std::recursive_mutex& xlib_lock() {
    static std::recursive_mutex lock;
    return lock;
}
using XlibGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace kovala_desktop_lib::platform::x11
