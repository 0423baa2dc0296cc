#pragma once
// The base folders a page can ask for, by the numbers the page script uses.
#include <cstdint>
#include <optional>

#include "framework/core/json.h"

namespace kovala_framework {

enum class BaseDirectory : std::uint8_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};
inline constexpr int kBaseDirectoryCount = 23;

// A whole number from 1 to kBaseDirectoryCount; anything else gives nullopt.
std::optional<BaseDirectory> base_directory_from_code(const Json& code);
const char* base_directory_name(BaseDirectory directory);

}  // namespace kovala_framework
