#pragma once
// The two input commands that the dispatcher runs in place on the main thread.
#include "commands/input_event.h"
#include "framework/core/command.h"
#include "framework/core/shell.h"
#include "screen/screen_state.h"

namespace kovala_desktop_lib::commands {

// Replays one event through the main thread's input handle; null or the failure text.
kovala_framework::CommandResult inject_input(InputEvent event, screen::ScreenState& state,
                                             kovala_framework::ShellHandle app);

// Proves that an input handle can be made; null or the creation text.
kovala_framework::CommandResult request_permissions();

// Lets go of the main thread's input handle and of every key it still holds. The application
// calls it on the main thread before the process ends, which skips thread-local destructors.
void release_input_handle();

}  // namespace kovala_desktop_lib::commands
