#pragma once
#include <atomic>

#include "framework/core/plugin.h"

namespace kovala_framework {

// Events between pages and the native side. Pages keep their own handlers; "listen" only hands
// out an id, and every event reaches the pages of its target windows.
class EventPlugin : public Plugin {
  public:
    std::string name() const override { return "event"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;

  private:
    std::atomic<std::uint64_t> next_listener_id_{1};
};

// Event names: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace kovala_framework
