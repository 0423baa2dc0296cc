/*
 * Checks a page's window geometry and fits it to the screen area. All eight keys are read before
 * the settings change; then each axis's maximum, minimum and size are fitted, and finally x and y
 * are placed using the already-fitted width and height.
 */
#include "framework/core/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/invalid_args.h"

namespace kovala_framework {

namespace {

// Gives low for anything below it (and for NaN) and high for anything at or above it, and rounds
// only values strictly between them, so lround never leaves int range; it needs low <= high.
int clamp_rounded(double value, int low, int high) {
    if (!(value >= low)) return low;  // also NaN
    if (value >= high) return high;
    return static_cast<int>(std::lround(value));
}

}  // namespace

Result<std::optional<double>> geometry_number(const Json& options, std::string_view key,
                                              std::string_view command) {
    auto it = options.find(key);
    if (it == options.end()) return std::optional<double>();
    // is_number takes integers and floats alike; a present null, text or boolean is refused rather
    // than read as absent.
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        return invalid_args(key, command, "expected a finite number");
    }
    return std::optional<double>(it->get<double>());
}

int fit_length(double value, int limit) {
    return clamp_rounded(value, 1, std::max(limit, 1));
}

int fit_position(double value, int length, int start, int span) {
    constexpr long long kMin = std::numeric_limits<int>::min();
    constexpr long long kMax = std::numeric_limits<int>::max();
    // With start 0, length 800 and span 1920 the range is -799..1919, so x = -5000 becomes -799
    // and one column stays on screen. long long keeps start near the int limits from overflowing.
    const long long low =
        std::clamp(static_cast<long long>(start) - std::max(length, 1) + 1, kMin, kMax);
    const long long high =
        std::clamp(static_cast<long long>(start) + std::max(span, 1) - 1, kMin, kMax);
    return clamp_rounded(value, static_cast<int>(low), static_cast<int>(high));
}

Result<void> read_window_geometry(const Json& options, const ScreenArea& area,
                                  std::string_view command, WindowSettings& settings) {
    struct Field {
        const char* key;
        std::optional<double> value;
    };
    Field fields[] = {{"width", {}},    {"height", {}},    {"minWidth", {}}, {"minHeight", {}},
                      {"maxWidth", {}}, {"maxHeight", {}}, {"x", {}},        {"y", {}}};
    // Every key is read before settings is touched, so a refused value leaves settings as it was.
    for (Field& field : fields) {
        auto number = geometry_number(options, field.key, command);
        if (!number) return fail(number.error());
        field.value = number.value();
    }
    auto& [width, height, min_width, min_height, max_width, max_height, x, y] = fields;

    // One axis: the maximum, then the minimum within it, then the size within both.
    auto fit_axis = [](const Field& size, const Field& min, const Field& max, int limit,
                       double& out_size, std::optional<double>& out_min,
                       std::optional<double>& out_max) {
        int upper = std::max(limit, 1);
        if (max.value) {
            upper = fit_length(*max.value, limit);
            out_max = upper;
        }
        int lower = 1;
        if (min.value) {
            // With limit 1920, maxWidth 3000, minWidth 2500 and width 800: upper is 1920, lower is
            // 1920 and the size becomes 1920. A missing size keeps the settings' current one,
            // fitted the same way.
            lower = std::min(clamp_rounded(*min.value, 0, std::max(limit, 1)), upper);
            out_min = lower;
        }
        out_size =
            std::clamp(fit_length(size.value.value_or(out_size), limit), std::max(lower, 1), upper);
    };
    fit_axis(width, min_width, max_width, area.width, settings.width, settings.min_width,
             settings.max_width);
    fit_axis(height, min_height, max_height, area.height, settings.height, settings.min_height,
             settings.max_height);
    // Positions come after both axes because they are fitted against the final width and height.
    if (x.value) {
        settings.x = fit_position(*x.value, static_cast<int>(settings.width), area.x, area.width);
    }
    if (y.value) {
        settings.y = fit_position(*y.value, static_cast<int>(settings.height), area.y, area.height);
    }
    return {};
}

}  // namespace kovala_framework
