#pragma once
// How a received JSON value is named in refusal texts, and the two scalar decoders that command
// arguments and input-event fields share.
#include <string>
#include <string_view>

#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_desktop_lib::commands {

// "null", "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"...\"", "sequence"
// or "map". Never throws and never recurses, whatever the value holds.
std::string describe_value(const kovala_framework::Json& value);

// "invalid type: {description}, expected {expected}".
std::string invalid_type(const kovala_framework::Json& value, std::string_view expected);

// Any JSON number as a 64-bit float (integers rounded to the nearest one); else refused as "f64".
kovala_framework::Result<double> decode_f64(const kovala_framework::Json& value);

// A JSON string, unchanged; else refused as "a string".
kovala_framework::Result<std::string> decode_text(const kovala_framework::Json& value);

}  // namespace kovala_desktop_lib::commands
