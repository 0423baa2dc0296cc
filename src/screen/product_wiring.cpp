#include "screen/product_wiring.h"

#include "platform/desktop_capturer.h"
#include "platform/displays.h"
#include "room/connector.h"
#include "screen/publish_commands.h"

namespace kovala_desktop_lib::screen {

const share::ShareDeps& product_share_deps() {
    static const share::ShareDeps deps = [] {
        share::ShareDeps made;
        made.connector = &room::default_connector();
        made.capture.displays = platform::create_displays();
        made.capture.make_capturer = platform::create_desktop_capturer;
        return made;
    }();
    return deps;
}

kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state, StartTurn&& turn) {
    return start_screen_publish(product_share_deps(), std::move(url), std::move(token), state,
                                std::move(turn));
}

kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state) {
    return start_screen_publish(std::move(url), std::move(token), state, start_turn(state));
}

}  // namespace kovala_desktop_lib::screen
