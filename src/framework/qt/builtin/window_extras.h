#pragma once
// Window commands beyond the plain queries: the monitor under a point, and the mobile-only
// queries answered with a text that says they mean nothing here.
#include "framework/core/command.h"

namespace kovala_framework {

class App;

// True when the call was one of these commands and is answered.
bool handle_window_extras(CommandCall& call, App& app);

}  // namespace kovala_framework
