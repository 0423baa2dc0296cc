#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// Window requests and read-only queries. Each acts on the window named by "label", or the
// calling window when none is named.
class WindowPlugin : public Plugin {
  public:
    std::string name() const override { return "window"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

}  // namespace kovala_framework
