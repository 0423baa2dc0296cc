#pragma once
// macOS virtual key codes to the X keycodes of the same physical keys.
#include <cstdint>
#include <optional>

namespace kovala_desktop_lib::platform::x11 {

// The X keycode (evdev code + 8) of the key at the position that the macOS code names, or
// nothing for a position without a counterpart here.
std::optional<std::uint8_t> x_keycode_for_mac_key(std::uint16_t mac_key_code);

}  // namespace kovala_desktop_lib::platform::x11
