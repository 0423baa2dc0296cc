#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// Opens and closes web-view windows for the page. A new window's page gets access by its label
// alone, through the grants.
class WebviewPlugin : public Plugin {
  public:
    std::string name() const override { return "webview"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

// Labels: letters, digits, "-", "/", ":" and "_".
bool is_valid_window_label(std::string_view label);

}  // namespace kovala_framework
