#pragma once
// Binds a command's page-supplied arguments from the call's payload. Every refusal is the full
// text the page receives: "invalid args `{key}` for command `{command}`: {why}".
#include <memory>
#include <string>
#include <string_view>

#include "commands/input_event.h"
#include "framework/core/command.h"
#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_desktop_lib {

class CommandArgs {
  public:
    // Both must outlive this object.
    CommandArgs(std::string_view command, const kovala_framework::InvokePayload& payload)
        : command_(command), payload_(payload) {}

    kovala_framework::Result<double> f64(std::string_view key) const;
    kovala_framework::Result<std::string> text(std::string_view key) const;
    kovala_framework::Result<commands::InputEvent> input_event(std::string_view key) const;

  private:
    // The value under the key, or the refusal for a bytes payload or an absent key.
    kovala_framework::Result<const kovala_framework::Json*> value(std::string_view key) const;
    kovala_framework::Error refuse(std::string_view key, const std::string& why) const;

    std::string_view command_;
    const kovala_framework::InvokePayload& payload_;
};

// A state argument: the object looked up in the registry, refused when none is registered.
template <class State>
kovala_framework::Result<std::shared_ptr<State>> bind_state(std::shared_ptr<State> registered,
                                                            std::string_view key,
                                                            std::string_view command) {
    if (registered) return registered;
    return kovala_framework::fail("state not registered for field `" + std::string(key) +
                                  "` on command `" + std::string(command) +
                                  "`; register the state before using this command");
}

}  // namespace kovala_desktop_lib
