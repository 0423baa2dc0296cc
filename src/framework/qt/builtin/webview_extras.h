#pragma once
// Web-view commands beyond opening and closing windows: the view's position and size, and the
// developer tools, which only debug builds open.
#include "framework/core/command.h"

namespace kovala_framework {

class App;

// True when the call was one of these commands and is answered.
bool handle_webview_extras(CommandCall& call, App& app);

}  // namespace kovala_framework
