#include "commands/input_injection.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "commands/inject_input.h"
#include "commands/key_code_table.h"
#include "inputsource/toggle.h"

namespace kovala_desktop_lib::commands {
namespace {

using kovala_framework::fail;
using kovala_framework::Result;
using platform::KeyDirection;

// The main thread's input handle: empty until the first successful creation, then kept until
// release_input_handle (or the thread's end) lets go of it and of any key still held.
thread_local platform::InputSimulatorPtr INPUT_HANDLE;

// NaN passes through unchanged.
double clamp_unit(double value) {
    if (value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

Result<void> replay_key(platform::InputSimulator& handle, const Key& key) {
    const auto direction = key_direction_from_action(key.action);
    const auto code = lookup_key_code(key.code);
    if (!code) return {};
    return handle.key(*code, direction);
}

Result<void> move_to(platform::InputSimulator& handle, screen::ScreenState& state, double x,
                     double y) {
    auto point = to_screen_point(state, handle, x, y);
    if (!point) return fail(point.error());
    return move_cursor(handle, point.value());
}

}  // namespace

std::int32_t round_saturating(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

platform::MouseButton button_from_text(std::string_view text) {
    if (text == "middle") return platform::MouseButton::middle;
    if (text == "right") return platform::MouseButton::right;
    return platform::MouseButton::left;
}

platform::KeyDirection key_direction_from_action(std::string_view action) {
    if (action == "down") return KeyDirection::press;
    if (action == "up") return KeyDirection::release;
    return KeyDirection::click;
}

Result<ScreenPoint> to_screen_point(screen::ScreenState& state, platform::InputSimulator& handle,
                                    double x, double y) {
    screen::DisplayBounds area;
    {
        std::lock_guard lock(state.shared_display->lock);
        if (state.shared_display->bounds) {
            area = *state.shared_display->bounds;
        } else {
            // The main display need not sit at the origin of the global space.
            auto main = handle.main_display_bounds();
            if (!main) return fail(main.error());
            area = main.value();
        }
    }
    const double px = clamp_unit(x) * area.width + area.x;
    const double py = clamp_unit(y) * area.height + area.y;
    return ScreenPoint{round_saturating(px), round_saturating(py)};
}

Result<void> move_cursor(platform::InputSimulator& handle, ScreenPoint point) {
    return handle.move_mouse(point.x, point.y);
}

Result<void> handle_event(platform::InputSimulator& handle, const InputEvent& event,
                          screen::ScreenState& state, const kovala_framework::ShellHandle& app) {
    struct Replay {
        platform::InputSimulator& handle;
        screen::ScreenState& state;
        const kovala_framework::ShellHandle& app;

        Result<void> operator()(const Move& move) const {
            return move_to(handle, state, move.x, move.y);
        }
        Result<void> operator()(const Down& down) const {
            return press(down.x, down.y, down.button, KeyDirection::press);
        }
        Result<void> operator()(const Up& up) const {
            return press(up.x, up.y, up.button, KeyDirection::release);
        }
        Result<void> operator()(const Click& click) const {
            return press(click.x, click.y, click.button, KeyDirection::click);
        }
        Result<void> operator()(const Scroll& scroll) const {
            if (auto moved = move_to(handle, state, scroll.x, scroll.y); !moved) return moved;
            return handle.scroll_vertical(round_saturating(scroll.dy));
        }
        Result<void> operator()(const Key& key) const { return replay_key(handle, key); }
        Result<void> operator()(const Langtoggle&) const {
            // The toggle runs after this call has been answered; its outcome is never reported.
            if (app) app->post_to_main_thread([] { inputsource::toggle_korean_english(); });
            return {};
        }

        Result<void> press(double x, double y, const std::string& button,
                           KeyDirection direction) const {
            if (auto moved = move_to(handle, state, x, y); !moved) return moved;
            return handle.button(button_from_text(button), direction);
        }
    };
    return std::visit(Replay{handle, state, app}, event);
}

Result<void> with_input_handle(const InputEvent& event, screen::ScreenState& state,
                               const kovala_framework::ShellHandle& app) {
    if (!INPUT_HANDLE) {
        auto created = platform::create_input_simulator(
            platform::InputSimulatorSettings{.key_event_delay = std::chrono::milliseconds{0}});
        if (!created) return fail(created.error());
        INPUT_HANDLE = std::move(created).value();
    }
    return handle_event(*INPUT_HANDLE, event, state, app);
}

void release_input_handle() {
    INPUT_HANDLE.reset();
}

bool input_handle_filled() {
    return INPUT_HANDLE != nullptr;
}

}  // namespace kovala_desktop_lib::commands
