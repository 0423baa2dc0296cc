#pragma once
// Web key-code texts ("KeyA", "Enter", ...) to macOS virtual key codes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kovala_desktop_lib::commands {

struct KeyCodeEntry {
    std::string_view text;
    std::uint16_t code;
};

// The 70 keys that remote input can send.
std::span<const KeyCodeEntry> key_code_table();

// The code of a text, compared whole and case-sensitively; nothing for a key outside the table.
std::optional<std::uint16_t> lookup_key_code(std::string_view text);

}  // namespace kovala_desktop_lib::commands
