#include "lib/command_args.h"

#include "commands/decode_input_event.h"
#include "commands/value_decode.h"
#include "framework/core/invalid_args.h"

namespace kovala_desktop_lib {

using kovala_framework::Error;
using kovala_framework::fail;
using kovala_framework::Json;
using kovala_framework::Result;

Error CommandArgs::refuse(std::string_view key, const std::string& why) const {
    return kovala_framework::invalid_args(key, command_, why);
}

Result<const Json*> CommandArgs::value(std::string_view key) const {
    const auto* json = std::get_if<Json>(&payload_);
    if (json == nullptr) {
        return refuse(key, "command " + std::string(command_) + " expected a value for key " +
                               std::string(key) + " but the IPC call used a bytes payload");
    }
    if (json->is_object()) {
        if (const auto found = json->find(key); found != json->end()) return &*found;
    }
    return refuse(key,
                  "command " + std::string(command_) + " missing required key " + std::string(key));
}

Result<double> CommandArgs::f64(std::string_view key) const {
    auto found = value(key);
    if (!found) return fail(found.error());
    auto number = commands::decode_f64(*found.value());
    if (!number) return refuse(key, number.error());
    return number;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    auto found = value(key);
    if (!found) return fail(found.error());
    auto text = commands::decode_text(*found.value());
    if (!text) return refuse(key, text.error());
    return text;
}

Result<commands::InputEvent> CommandArgs::input_event(std::string_view key) const {
    auto found = value(key);
    if (!found) return fail(found.error());
    auto event = commands::decode_input_event(*found.value());
    if (!event) return refuse(key, event.error());
    return event;
}

}  // namespace kovala_desktop_lib
