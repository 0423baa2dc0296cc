#pragma once
// Keeps one running copy per user and bundle identifier. A later start hands its arguments and
// working directory to the running copy over a local socket and ends with status 0.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/plugin.h"

namespace kovala_framework {

using SecondInstanceHandler =
    std::function<void(const ShellHandle& shell, std::vector<std::string> args, std::string cwd)>;

// When a copy of this bundle runs, hands it this start's arguments and working directory and
// ends the process with status 0. Otherwise returns whether this copy may listen in its place
// (false when the socket is there but could not be probed). Needs no display, so the
// application calls it before anything else.
bool hand_over_to_running_copy(const std::string& bundle_identifier);

class SingleInstancePlugin : public Plugin {
  public:
    explicit SingleInstancePlugin(SecondInstanceHandler handler);
    ~SingleInstancePlugin() override;

    std::string name() const override { return "single-instance"; }
    Result<void> initialize(const ShellHandle& shell) override;
    bool handle(CommandCall&, const ShellHandle&) override { return false; }

  private:
    struct Listener;
    SecondInstanceHandler handler_;
    std::shared_ptr<Listener> listener_;
};

}  // namespace kovala_framework
