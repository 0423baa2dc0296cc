#pragma once
// The bodies of the two screen-sharing commands, with the share's outside parts passed in.
#include <string>

#include "framework/core/command.h"
#include "screen/screen_state.h"
#include "screen/share.h"
#include "screen/share_turns.h"

namespace kovala_desktop_lib::screen {

// A start that a stop overtook answers kOvertaken and stores nothing. The turn stays the
// caller's: the start counts as finished when the caller lets the turn go, so a caller that
// answers the page first has that answer out before the answer of a stop that overtook it.
kovala_framework::CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url,
                                                     std::string token, ScreenState& state,
                                                     StartTurn&& turn);
// Takes its turn now; for callers that run the command as soon as it is called.
kovala_framework::CommandResult start_screen_publish(const share::ShareDeps& deps, std::string url,
                                                     std::string token, ScreenState& state);

}  // namespace kovala_desktop_lib::screen
