// Runs the screen-sharing commands as the application does (the product's room connector, the
// X11 capture of $DISPLAY) for the end-to-end tests, and reports each step as one JSON line.
//
//   screen_share_driver --url U --token T [--seconds S]
// Starts a share, keeps it running for S seconds (default 5), stops it, then waits briefly so
// that the capture thread's last line reaches stderr.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "framework/core/json.h"
#include "screen/screen_commands.h"

using kovala_framework::Json;
namespace screen = kovala_desktop_lib::screen;

namespace {
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::string token;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--url") url = argv[i + 1];
        if (key == "--token") token = argv[i + 1];
        if (key == "--seconds") seconds = std::stod(argv[i + 1]);
    }

    screen::ScreenState state;
    const auto begun = std::chrono::steady_clock::now();
    const auto started = screen::start_screen_publish(url, token, state);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun);
    Json line{{"event", "started"},
              {"ok", started.ok()},
              {"value", started.value()},
              {"seconds", took.count()}};
    {
        std::lock_guard lock(state.shared_display->lock);
        if (const auto& bounds = state.shared_display->bounds) {
            line["rectangle"] = {bounds->x, bounds->y, bounds->width, bounds->height};
        }
    }
    std::cout << line.dump() << std::endl;

    if (started.ok()) {
        // The whole process's CPU while the share runs, after a second to settle.
        const double settle = std::min(1.0, seconds / 2);
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds - settle));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        std::cout << Json{{"event", "running"},
                          {"cpu_cores", (process_cpu_seconds() - cpu_before) / wall}}
                         .dump()
                  << std::endl;
    }
    const auto stopped = screen::stop_screen_publish(state);
    std::cout << Json{{"event", "stopped"}, {"ok", stopped.ok()}, {"value", stopped.value()}}.dump()
              << std::endl;
    // The capture thread is detached; give it time to notice the stop and write its line.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 0;
}
