#pragma once
// The "process" plugin: "exit" ({"code": n}, 0 when absent) and "restart".
#include <atomic>
#include <functional>

#include "framework/core/plugin.h"
#include "framework/plugins/process/relaunch.h"

namespace kovala_framework {

class ProcessPlugin final : public Plugin {
  public:
    // Starts the copy that takes this one's place on a restart; its error is the page's answer.
    using StartSuccessor = std::function<Result<void>()>;
    explicit ProcessPlugin(StartSuccessor start_successor = start_relaunched_copy)
        : start_successor_(std::move(start_successor)) {}

    std::string name() const override { return "process"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;

  private:
    StartSuccessor start_successor_;
    std::atomic<bool> successor_started_ = false;
};

}  // namespace kovala_framework
