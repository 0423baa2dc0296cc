#pragma once
// nlohmann::json keeps integers, unsigned integers and floats apart, and its objects are maps
// ordered by key bytes in which a repeated key keeps its last value.
#include <nlohmann/json.hpp>

namespace kovala_framework {
using Json = nlohmann::json;
}
