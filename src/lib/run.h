#pragma once

namespace kovala_desktop_lib {

// Starts the application; the process ends inside the event loop.
[[noreturn]] void run();

}  // namespace kovala_desktop_lib
