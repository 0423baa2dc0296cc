#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// Events between pages and the native side. Pages keep their own handlers; "listen" registers
// the calling document for an event, and an event reaches only the documents that listen for it.
class EventPlugin : public Plugin {
  public:
    std::string name() const override { return "event"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

// Event names: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace kovala_framework
