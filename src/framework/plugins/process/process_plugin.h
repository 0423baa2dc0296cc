#pragma once
// The "process" plugin: "exit" ({"code": n}, 0 when absent) and "restart".
#include "framework/core/plugin.h"

namespace kovala_framework {

class ProcessPlugin final : public Plugin {
  public:
    std::string name() const override { return "process"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

}  // namespace kovala_framework
