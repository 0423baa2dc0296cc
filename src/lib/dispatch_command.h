#pragma once
// The table of the six native commands that pages may call.
#include "framework/core/command.h"
#include "framework/core/shell.h"
#include "framework/core/state_registry.h"

namespace kovala_desktop_lib {

// Runs on the main thread for every call that passed the access check. True when the call was
// taken: answered in place, or handed to a runtime task that answers it. False, with the call
// untouched, when the name is none of the six.
bool dispatch_command(kovala_framework::CommandCall& call, const kovala_framework::ShellHandle& app,
                      const kovala_framework::StateRegistry& states);

}  // namespace kovala_desktop_lib
