#pragma once
// Helpers the built-in command groups share.
#include <string>

#include "framework/core/plugin.h"

namespace kovala_framework {

class App;

// The Qt application behind a shell handle; only on the main thread.
App* qt_app(const ShellHandle& shell);

// The window a call names under "label": the calling window when the label is missing or null.
// A label that is not a short text is refused, never read as "the caller".
Result<std::string> label_argument(const CommandCall& call);

}  // namespace kovala_framework
