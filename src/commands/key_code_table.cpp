#include "commands/key_code_table.h"

#include <array>

namespace kovala_desktop_lib::commands {
namespace {

constexpr std::array<KeyCodeEntry, 70> table{{
    // Letters
    {"KeyA", 0},
    {"KeyB", 11},
    {"KeyC", 8},
    {"KeyD", 2},
    {"KeyE", 14},
    {"KeyF", 3},
    {"KeyG", 5},
    {"KeyH", 4},
    {"KeyI", 34},
    {"KeyJ", 38},
    {"KeyK", 40},
    {"KeyL", 37},
    {"KeyM", 46},
    {"KeyN", 45},
    {"KeyO", 31},
    {"KeyP", 35},
    {"KeyQ", 12},
    {"KeyR", 15},
    {"KeyS", 1},
    {"KeyT", 17},
    {"KeyU", 32},
    {"KeyV", 9},
    {"KeyW", 13},
    {"KeyX", 7},
    {"KeyY", 16},
    {"KeyZ", 6},
    // Digits
    {"Digit0", 29},
    {"Digit1", 18},
    {"Digit2", 19},
    {"Digit3", 20},
    {"Digit4", 21},
    {"Digit5", 23},
    {"Digit6", 22},
    {"Digit7", 26},
    {"Digit8", 28},
    {"Digit9", 25},
    // Punctuation
    {"Minus", 27},
    {"Equal", 24},
    {"BracketLeft", 33},
    {"BracketRight", 30},
    {"Backslash", 42},
    {"Semicolon", 41},
    {"Quote", 39},
    {"Backquote", 50},
    {"Comma", 43},
    {"Period", 47},
    {"Slash", 44},
    // Whitespace and editing
    {"Enter", 36},
    {"NumpadEnter", 36},
    {"Tab", 48},
    {"Space", 49},
    {"Backspace", 51},
    {"Escape", 53},
    {"Delete", 117},
    // Modifiers
    {"ShiftLeft", 56},
    {"ShiftRight", 60},
    {"ControlLeft", 59},
    {"ControlRight", 62},
    {"AltLeft", 58},
    {"AltRight", 61},
    {"MetaLeft", 55},
    {"MetaRight", 54},
    // Navigation
    {"ArrowLeft", 123},
    {"ArrowRight", 124},
    {"ArrowUp", 126},
    {"ArrowDown", 125},
    {"Home", 115},
    {"End", 119},
    {"PageUp", 116},
    {"PageDown", 121},
}};

}  // namespace

std::span<const KeyCodeEntry> key_code_table() {
    return table;
}

std::optional<std::uint16_t> lookup_key_code(std::string_view text) {
    for (const auto& entry : table) {
        if (entry.text == text) return entry.code;
    }
    return std::nullopt;
}

}  // namespace kovala_desktop_lib::commands
