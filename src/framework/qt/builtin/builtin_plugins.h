#pragma once
// The framework's own command groups: app, event, window, webview, path, image, menu and tray.
#include <memory>
#include <vector>

#include "framework/core/plugin.h"

namespace kovala_framework {

std::vector<std::unique_ptr<Plugin>> builtin_plugins();

}  // namespace kovala_framework
