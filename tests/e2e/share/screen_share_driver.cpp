// Runs the screen-sharing commands as the application does (the product's room connector, the
// X11 capture of $DISPLAY) for the end-to-end tests, and reports each step as one JSON line.
//
//   screen_share_driver --url U --token T [--first-frame-wait-s S]
// Starts a share and keeps it running until stdin says "stop" (or ends), then stops it and
// stays until stdin ends, so the test can wait for the capture thread's last line on stderr
// before the process goes. --first-frame-wait-s replaces the wait for the first frame.
#include <chrono>
#include <iostream>
#include <string>

#include "framework/core/json.h"
#include "screen/product_wiring.h"
#include "screen/publish_commands.h"

using kovala_framework::Json;
namespace screen = kovala_desktop_lib::screen;

int main(int argc, char** argv) {
    std::string url;
    std::string token;
    auto deps = screen::product_share_deps();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--url") url = argv[i + 1];
        if (key == "--token") token = argv[i + 1];
        if (key == "--first-frame-wait-s")
            deps.first_frame_wait = std::chrono::seconds(std::stoi(argv[i + 1]));
    }

    screen::ScreenState state;
    const auto started = screen::start_screen_publish(deps, url, token, state);
    Json line{{"event", "started"}, {"ok", started.ok()}, {"value", started.value()}};
    {
        std::lock_guard lock(state.shared_display->lock);
        if (const auto& bounds = state.shared_display->bounds) {
            line["rectangle"] = {bounds->x, bounds->y, bounds->width, bounds->height};
        }
    }
    std::cout << line.dump() << std::endl;

    std::string order;
    while (std::getline(std::cin, order) && order != "stop") {
    }
    const auto stopped = screen::stop_screen_publish(state);
    std::cout << Json{{"event", "stopped"}, {"ok", stopped.ok()}, {"value", stopped.value()}}.dump()
              << std::endl;
    while (std::getline(std::cin, order)) {
    }
    return 0;
}
