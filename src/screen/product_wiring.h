#pragma once
// The two screen-sharing commands as the application runs them: wired to the room client and to
// this platform's display list and capturer. Each runs as a task on the asynchronous runtime.
#include <string>

#include "framework/core/command.h"
#include "screen/screen_state.h"

namespace kovala_desktop_lib::screen {

kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state);

kovala_framework::CommandResult stop_screen_publish(ScreenState& state);

}  // namespace kovala_desktop_lib::screen
