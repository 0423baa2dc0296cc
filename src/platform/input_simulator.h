#pragma once
// Synthetic pointer, wheel and key events on the local desktop.
#include <chrono>
#include <cstdint>
#include <memory>

#include "framework/core/result.h"
#include "platform/display_rect.h"

namespace kovala_desktop_lib::platform {

enum class MouseButton { left, middle, right };

// Press, release, or press then release.
enum class KeyDirection { press, release, click };

struct InputSimulatorSettings {
    // Pause before each synthetic key event.
    std::chrono::milliseconds key_event_delay{2};
};

// One input-simulation handle. Every operation has reached the display server, in order, when
// it returns. Destroying the handle releases every key it pressed and did not release.
class InputSimulator {
  public:
    virtual ~InputSimulator() = default;

    // Moves the pointer to absolute global coordinates. While a button is held the move is a drag.
    virtual kovala_framework::Result<void> move_mouse(std::int32_t x, std::int32_t y) = 0;
    // Acts at the pointer's current position; the server counts double clicks from timing.
    virtual kovala_framework::Result<void> button(MouseButton button, KeyDirection direction) = 0;
    // Turns the vertical wheel; a positive count scrolls down.
    virtual kovala_framework::Result<void> scroll_vertical(std::int32_t lines) = 0;
    // A key named by its macOS virtual key code (a physical key position of the ANSI layout).
    virtual kovala_framework::Result<void> key(std::uint16_t mac_key_code,
                                               KeyDirection direction) = 0;
    // The main display's rectangle in global coordinates; it need not start at the origin.
    virtual kovala_framework::Result<DisplayRect> main_display_bounds() = 0;
};

using InputSimulatorPtr = std::unique_ptr<InputSimulator>;

// This platform's backend; fails with the connection text when no display can be reached.
kovala_framework::Result<InputSimulatorPtr> create_input_simulator(
    const InputSimulatorSettings& settings);

// Failure texts shared by every backend.
namespace input_failure {
inline constexpr const char* no_connection =
    "no connection could be established: (failed creating event source)";
inline constexpr const char* move_mouse =
    "simulating input failed: (failed creating event to move the mouse)";
inline constexpr const char* mouse_button =
    "simulating input failed: (failed creating event to enter mouse button)";
inline constexpr const char* scroll = "simulating input failed: (failed creating event to scroll)";
inline constexpr const char* press_key =
    "simulating input failed: (failed creating event to press the key)";
inline constexpr const char* release_key =
    "simulating input failed: (failed creating event to release the key)";
inline constexpr const char* display_size =
    "simulating input failed: (failed getting the size of the main display)";
}  // namespace input_failure

}  // namespace kovala_desktop_lib::platform
