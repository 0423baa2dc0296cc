#include "framework/core/window_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovala_framework {
namespace {

// Two 1280x1024 screens side by side.
constexpr ScreenArea kArea{0, 0, 2560, 1024};

struct Case {
    const char* name;
    const char* options;
    double width, height;
    std::optional<double> min_width, min_height, max_width, max_height, x, y;
};

class FitsToScreens : public testing::TestWithParam<Case> {};

TEST_P(FitsToScreens, BringsEveryNumberWithinTheScreens) {
    const Case& c = GetParam();
    WindowSettings settings;
    ASSERT_TRUE(
        read_window_geometry(Json::parse(c.options), kArea, "create_webview_window", settings));
    EXPECT_EQ(settings.width, c.width);
    EXPECT_EQ(settings.height, c.height);
    EXPECT_EQ(settings.min_width, c.min_width);
    EXPECT_EQ(settings.min_height, c.min_height);
    EXPECT_EQ(settings.max_width, c.max_width);
    EXPECT_EQ(settings.max_height, c.max_height);
    EXPECT_EQ(settings.x, c.x);
    EXPECT_EQ(settings.y, c.y);
}

const std::optional<double> none;

INSTANTIATE_TEST_SUITE_P(
    Geometry, FitsToScreens,
    testing::Values(
        Case{"defaults", "{}", 800, 600, none, none, none, none, none, none},
        Case{"ordinary", R"({"width":640.4,"height":480.6,"x":10,"y":-20})", 640, 481, none, none,
             none, none, 10, -20},
        Case{"huge_minimum", R"({"minWidth":70000,"minHeight":70000})", 2560, 1024, 2560, 1024,
             none, none, none, none},
        Case{"absurd_minimum", R"({"minWidth":1e9,"minHeight":1e9,"width":16384,"height":16384})",
             2560, 1024, 2560, 1024, none, none, none, none},
        Case{"tiny_and_negative", R"({"width":0,"height":-5,"minWidth":-3})", 1, 1, 0, none, none,
             none, none, none},
        Case{
            "minimum_above_maximum",
            R"({"width":900,"height":900,"minWidth":800,"maxWidth":300,"minHeight":10,"maxHeight":9e99})",
            300, 900, 300, 10, 300, 1024, none, none},
        Case{"size_within_min_and_max",
             R"({"width":100,"height":5000,"minWidth":200,"maxHeight":700})", 200, 700, 200, none,
             none, 700, none, none},
        Case{"far_positions", R"({"width":400,"height":300,"x":1e300,"y":-1e300})", 400, 300, none,
             none, none, none, 2559, -299},
        Case{"integer_extremes",
             R"({"width":18446744073709551615,"x":-9223372036854775808,"y":18446744073709551615})",
             2560, 600, none, none, none, none, -2559, 1023}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(GeometryNumbers, RefusesWhatIsNotAFiniteNumber) {
    for (const char* options :
         {R"({"width":null})", R"({"minHeight":"100"})", R"({"x":[1]})", R"({"maxWidth":true})"}) {
        WindowSettings settings;
        auto read =
            read_window_geometry(Json::parse(options), kArea, "create_webview_window", settings);
        ASSERT_FALSE(read) << options;
        EXPECT_NE(
            read.error().find("for command `create_webview_window`: expected a finite number"),
            std::string::npos)
            << read.error();
    }
    // Not reachable from JSON text, but from a value built in code.
    Json infinite = {{"y", std::numeric_limits<double>::infinity()}};
    WindowSettings settings;
    auto read = read_window_geometry(infinite, kArea, "set_position", settings);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "invalid args `y` for command `set_position`: expected a finite number");
}

TEST(GeometryNumbers, DegenerateAreaStillGivesUsableNumbers) {
    EXPECT_EQ(fit_length(500, 0), 1);
    EXPECT_EQ(fit_position(-1e300, 1, 0, 0), 0);
    // Bounds near the end of the integer range saturate instead of wrapping.
    EXPECT_EQ(fit_position(1e300, 100, std::numeric_limits<int>::max() - 5, 10),
              std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace kovala_framework
