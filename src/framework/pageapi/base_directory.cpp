/*
 * Maps the page script's directory numbers to BaseDirectory values and to their names; the name
 * table follows the enum's order.
 */
#include "framework/pageapi/base_directory.h"

namespace kovala_framework {

std::optional<BaseDirectory> base_directory_from_code(const Json& code) {
    // Only a JSON integer passes, so 3.0 or "3" gives nullopt.
    if (!code.is_number_integer()) return std::nullopt;
    const auto value = code.get<std::int64_t>();
    if (value < 1 || value > kBaseDirectoryCount) return std::nullopt;
    return static_cast<BaseDirectory>(value);
}

const char* base_directory_name(BaseDirectory directory) {
    static constexpr const char* names[] = {
        "Audio",      "Cache",   "Config",       "Data",     "LocalData", "Document",
        "Download",   "Picture", "Public",       "Video",    "Resource",  "Temp",
        "AppConfig",  "AppData", "AppLocalData", "AppCache", "AppLog",    "Desktop",
        "Executable", "Font",    "Home",         "Runtime",  "Template"};
    // The enum starts at 1, so the index is value minus one; this needs a valid enumerator, as
    // base_directory_from_code gives.
    return names[static_cast<int>(directory) - 1];
}

}  // namespace kovala_framework
