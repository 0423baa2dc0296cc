#include "commands/monitor_info.h"

namespace kovala_desktop_lib::commands {

// Written by hand because the JSON library's objects order their keys alphabetically.
std::string to_compact_json(const MonitorInfo& monitor) {
    std::string out = "{\"index\":" + std::to_string(monitor.index);
    out += ",\"x\":" + std::to_string(monitor.x);
    out += ",\"y\":" + std::to_string(monitor.y);
    out += ",\"width\":" + std::to_string(monitor.width);
    out += ",\"height\":" + std::to_string(monitor.height);
    out += monitor.is_primary ? ",\"isPrimary\":true}" : ",\"isPrimary\":false}";
    return out;
}

}  // namespace kovala_desktop_lib::commands
