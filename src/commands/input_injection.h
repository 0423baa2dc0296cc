#pragma once
// The steps of replaying one input event, shared by inject_input and its tests.
#include <cstdint>
#include <string_view>

#include "commands/input_event.h"
#include "framework/core/command.h"
#include "framework/core/result.h"
#include "framework/core/shell.h"
#include "platform/input_simulator.h"
#include "screen/screen_state.h"

namespace kovala_desktop_lib::commands {

// A position in global display points.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The nearest whole number (halves away from zero) as int32, saturating; NaN gives 0.
std::int32_t round_saturating(double value);

// "middle" and "right" exactly; every other text is the left button.
platform::MouseButton button_from_text(std::string_view text);

// "down" exactly is a press, "up" exactly a release, every other text both.
platform::KeyDirection key_direction_from_action(std::string_view action);

// Maps a position given as fractions (0..1) of the shared display, or of the main display's own
// rectangle while none is stored, to global display points.
kovala_framework::Result<ScreenPoint> to_screen_point(screen::ScreenState& state,
                                                      platform::InputSimulator& handle, double x,
                                                      double y);

kovala_framework::Result<void> move_cursor(platform::InputSimulator& handle, ScreenPoint point);

// Replays one event, stopping at the first failing step.
kovala_framework::Result<void> handle_event(platform::InputSimulator& handle,
                                            const InputEvent& event, screen::ScreenState& state,
                                            const kovala_framework::ShellHandle& app);

// Runs handle_event with this thread's input handle, creating the handle on first use.
kovala_framework::Result<void> with_input_handle(const InputEvent& event,
                                                 screen::ScreenState& state,
                                                 const kovala_framework::ShellHandle& app);

// Whether this thread's input handle slot holds a handle.
bool input_handle_filled();

}  // namespace kovala_desktop_lib::commands
