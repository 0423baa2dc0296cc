#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// The application's identity: name, version, identifier and the framework's version.
class AppPlugin : public Plugin {
  public:
    std::string name() const override { return "app"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

}  // namespace kovala_framework
