#pragma once
// The framework's own command groups: app, event, window, webview, path, image, menu and tray.
#include <memory>
#include <vector>

#include "framework/core/plugin.h"

namespace kovala_framework {

class App;

std::vector<std::unique_ptr<Plugin>> builtin_plugins();

// The Qt application behind a shell handle; only on the main thread.
App* qt_app(const ShellHandle& shell);

// The text under `key` of an object payload, if there is one.
std::optional<std::string> string_argument(const CommandCall& call, const char* key);

}  // namespace kovala_framework
