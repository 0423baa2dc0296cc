#pragma once
// The two screen-sharing commands as the application runs them: wired to the room client and to
// this platform's display list and capturer. Each runs as a task on the asynchronous runtime;
// each call takes its turn (share_turns.h) when it arrives, before its task is queued.
#include <string>

#include "framework/core/command.h"
#include "screen/screen_state.h"
#include "screen/share.h"
#include "screen/share_turns.h"

namespace kovala_desktop_lib::screen {

// What a share reaches in the application: the room client, the display list, the capturer.
const share::ShareDeps& product_share_deps();

// The turn stays the caller's, which lets it go once it has answered the page (see
// publish_commands.h): a stop that overtook the start answers after the start has.
kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state, StartTurn&& turn);
// Takes its turn now.
kovala_framework::CommandResult start_screen_publish(std::string url, std::string token,
                                                     ScreenState& state);

// Ends the running share and every start it overtook; answers once none of them publishes.
kovala_framework::CommandResult stop_screen_publish(ScreenState& state, StopTurn turn);
// Takes its turn now.
kovala_framework::CommandResult stop_screen_publish(ScreenState& state);

}  // namespace kovala_desktop_lib::screen
