/*
 * Starts detached threads, turning a failure to create one into a logged false instead of an
 * exception.
 */
#include "framework/core/detached_thread.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace kovala_framework {

bool start_detached_thread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "[kovala] cannot start a thread: %s\n", error.what());
        std::fflush(stderr);
        return false;
    }
}

}  // namespace kovala_framework
