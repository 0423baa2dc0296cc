#pragma once
// A framework plugin: commands under "plugin:NAME|", an optional page script, and set-up work.
#include <optional>
#include <string>

#include "framework/core/command.h"
#include "framework/core/result.h"
#include "framework/core/shell.h"

namespace kovala_framework {

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Called once, in the order plugins were added, on the main thread.
    virtual Result<void> initialize(const ShellHandle& /*shell*/) { return {}; }
    // Injected into every page after the framework's own script.
    virtual std::optional<std::string> page_script() const { return std::nullopt; }
    // Takes the call (answering it now or later) and returns true, or returns false to leave
    // it untouched, which the bridge answers with "Command {} not found".
    virtual bool handle(CommandCall& call, const ShellHandle& shell) = 0;
};

}  // namespace kovala_framework
