#pragma once
// Work that lasts as long as the app, or waits on another party without a bound, runs on a
// thread of its own: the shared runtime's workers stay free for the screen tasks, which a stop
// must never queue behind.
#include <functional>

namespace kovala_framework {

// Starts `work` on a new detached thread; false when no thread could be made.
bool start_detached_thread(std::function<void()> work);

}  // namespace kovala_framework
