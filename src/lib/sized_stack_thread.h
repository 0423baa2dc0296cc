#pragma once
// A named thread with a stack of a chosen size, run to its end.
#include <cstddef>
#include <functional>

namespace kovala_desktop_lib {

// Runs body on a new thread with this name and stack size and waits for it; 0, or the error
// number when the thread could not be made.
int run_on_sized_stack_thread(const char* name, std::size_t stack_bytes,
                              const std::function<void()>& body);

}  // namespace kovala_desktop_lib
