#pragma once
// A monitor record: the element type of the list_monitors answer.
#include <cstdint>
#include <string>

namespace kovala_desktop_lib::commands {

struct MonitorInfo {
    std::uint64_t index = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool is_primary = false;
};

// The compact JSON object, keys in declared order:
// {"index":0,"x":0,"y":0,"width":1920,"height":1080,"isPrimary":true}
std::string to_compact_json(const MonitorInfo& monitor);

}  // namespace kovala_desktop_lib::commands
