#pragma once
// Window sizes and positions that a page asks for, made safe before they reach the windowing
// system: numbers that are not finite are refused, the rest are brought within the area that the
// screens together can show.
#include <optional>
#include <string_view>

#include "framework/core/app_context.h"
#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework {

// The rectangle that holds every screen (the virtual desktop), in logical pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Used when no screen can be asked.
inline constexpr ScreenArea kFallbackScreenArea{0, 0, 1920, 1080};

// A page's value under `key` of `options`: absent when the key is missing, refused when it is
// not a finite number (a page's NaN and infinities arrive as null).
Result<std::optional<double>> geometry_number(const Json& options, std::string_view key,
                                              std::string_view command);

// A width or height within 1..limit (a limit below 1 counts as 1).
int fit_length(double value, int limit);
// A position that keeps at least one pixel of a window `length` long within [start, start+span).
int fit_position(double value, int length, int start, int span);

// Reads the size, minimum and maximum size and position of `options` into `settings` and fits
// them to `area`: no length larger than the area, minimum <= size <= maximum, a position that
// leaves part of the window on a screen.
Result<void> read_window_geometry(const Json& options, const ScreenArea& area,
                                  std::string_view command, WindowSettings& settings);

}  // namespace kovala_framework
