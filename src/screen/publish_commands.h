#pragma once
// The bodies of the two screen-sharing commands, with the share's outside parts passed in.
#include <string>

#include "framework/core/command.h"
#include "screen/screen_state.h"
#include "screen/share.h"
#include "screen/share_turns.h"

namespace kovala_desktop_lib::screen {

// A start that a stop overtook answers kOvertaken and stores nothing.
kovala_framework::CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url,
                                                     std::string token, ScreenState& state,
                                                     StartTurn turn);
// Takes its turn now; for callers that run the command as soon as it is called.
kovala_framework::CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url,
                                                     std::string token, ScreenState& state);

}  // namespace kovala_desktop_lib::screen
