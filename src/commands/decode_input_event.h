#pragma once
// Reads the "event" argument of inject_input: a JSON object tagged by "kind", or an array whose
// first element is the kind and whose further elements are the fields in declared order.
#include "commands/input_event.h"
#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_desktop_lib::commands {

// The event, or a one-line message saying why the value is not one. Has no side effects.
kovala_framework::Result<InputEvent> decode_input_event(const kovala_framework::Json& value);

}  // namespace kovala_desktop_lib::commands
