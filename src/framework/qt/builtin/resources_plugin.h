#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// Closes a resource id that a plugin handed to a page.
class ResourcesPlugin : public Plugin {
  public:
    std::string name() const override { return "resources"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

}  // namespace kovala_framework
