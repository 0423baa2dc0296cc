#include "platform/x11/xtest_key_map.h"

#include <utility>

namespace kovala_desktop_lib::platform::x11 {
namespace {

// X servers with the evdev keymap number keys as the kernel does, offset by 8.
constexpr std::uint8_t evdev_to_x(int evdev_code) {
    return static_cast<std::uint8_t>(evdev_code + 8);
}

// {macOS virtual key code, Linux evdev code}
constexpr std::pair<std::uint16_t, int> mac_to_evdev[] = {
    {0, 30},     // A
    {1, 31},     // S
    {2, 32},     // D
    {3, 33},     // F
    {4, 35},     // H
    {5, 34},     // G
    {6, 44},     // Z
    {7, 45},     // X
    {8, 46},     // C
    {9, 47},     // V
    {11, 48},    // B
    {12, 16},    // Q
    {13, 17},    // W
    {14, 18},    // E
    {15, 19},    // R
    {16, 21},    // Y
    {17, 20},    // T
    {18, 2},     // 1
    {19, 3},     // 2
    {20, 4},     // 3
    {21, 5},     // 4
    {22, 7},     // 6
    {23, 6},     // 5
    {24, 13},    // =
    {25, 10},    // 9
    {26, 8},     // 7
    {27, 12},    // -
    {28, 9},     // 8
    {29, 11},    // 0
    {30, 27},    // ]
    {31, 24},    // O
    {32, 22},    // U
    {33, 26},    // [
    {34, 23},    // I
    {35, 25},    // P
    {36, 28},    // Return
    {37, 38},    // L
    {38, 36},    // J
    {39, 40},    // '
    {40, 37},    // K
    {41, 39},    // ;
    {42, 43},    // backslash
    {43, 51},    // ,
    {44, 53},    // /
    {45, 49},    // N
    {46, 50},    // M
    {47, 52},    // .
    {48, 15},    // Tab
    {49, 57},    // Space
    {50, 41},    // `
    {51, 14},    // Backspace
    {53, 1},     // Escape
    {54, 126},   // right Meta
    {55, 125},   // left Meta
    {56, 42},    // left Shift
    {57, 58},    // Caps Lock
    {58, 56},    // left Alt
    {59, 29},    // left Control
    {60, 54},    // right Shift
    {61, 100},   // right Alt
    {62, 97},    // right Control
    {115, 102},  // Home
    {116, 104},  // Page Up
    {117, 111},  // forward Delete
    {119, 107},  // End
    {121, 109},  // Page Down
    {123, 105},  // Left
    {124, 106},  // Right
    {125, 108},  // Down
    {126, 103},  // Up
};

}  // namespace

std::optional<std::uint8_t> x_keycode_for_mac_key(std::uint16_t mac_key_code) {
    for (const auto& [mac, evdev] : mac_to_evdev) {
        if (mac == mac_key_code) return evdev_to_x(evdev);
    }
    return std::nullopt;
}

}  // namespace kovala_desktop_lib::platform::x11
