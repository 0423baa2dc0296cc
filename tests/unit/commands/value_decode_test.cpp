/*
 * Tests the value helpers that command decoders build their messages from. describe_value names a
 * JSON value as it appears after "invalid type: ". Decode_f64 and decode_text return the value or
 * such a message, and to_compact_json writes a monitor as one-line JSON.
 */
#include "commands/value_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "commands/monitor_info.h"

namespace kovala_desktop_lib::commands {
namespace {

using kovala_framework::Json;

// Integers print in full across the int64 and uint64 ranges. Floats print in shortest round-trip
// form, so 1.0 gives "1" and 0.1 stays "0.1". Strings are quoted with JSON escapes, but bytes that
// are not UTF-8 pass through unescaped. Containers are named only by kind.
TEST(DescribeValue, NamesEachKindOfValue) {
    const struct {
        Json value;
        const char* description;
    } cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {-3, "integer `-3`"},
        {std::numeric_limits<std::int64_t>::min(), "integer `-9223372036854775808`"},
        {std::numeric_limits<std::uint64_t>::max(), "integer `18446744073709551615`"},
        {1.5, "floating point `1.5`"},
        {0.1, "floating point `0.1`"},
        {1.0, "floating point `1`"},
        {-0.0, "floating point `-0`"},
        {1e300, "floating point `1e+300`"},
        {5e-324, "floating point `5e-324`"},
        {0.30000000000000004, "floating point `0.30000000000000004`"},
        {std::numeric_limits<double>::quiet_NaN(), "floating point `nan`"},
        {"plain", R"(string "plain")"},
        {"", R"(string "")"},
        {R"(say "hi" \o/)", R"(string "say \"hi\" \\o/")"},
        {"line\nbreak\ttab\x01", R"(string "line\nbreak\ttab\u0001")"},
        {"NaN", R"(string "NaN")"},
        {"\xff\xc3", "string \"\xff\xc3\""},
        {Json::array({1, 2}), "sequence"},
        {Json::object(), "map"},
        {Json::binary({1, 2}), "byte array"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_value(c.value), c.description);
    }
}

TEST(DecodeScalars, NumbersBecomeFloatsAndOthersAreRefused) {
    EXPECT_EQ(decode_f64(Json(7)).value(), 7.0);
    // 2^53 + 1 has no exact double: the nearest one is taken.
    EXPECT_EQ(decode_f64(Json(std::uint64_t{9007199254740993})).value(), 9007199254740992.0);
    // The uint64 maximum, 2^64 - 1, has no exact double and rounds up to 2^64.
    EXPECT_EQ(decode_f64(Json(std::numeric_limits<std::uint64_t>::max())).value(), 0x1p64);
    EXPECT_EQ(decode_f64(Json::parse("1e-5")).value(), 1e-5);
    // A string is refused even when its text is a number: decode_f64 does not convert text.
    EXPECT_EQ(decode_f64(Json("1")).error(), R"(invalid type: string "1", expected f64)");

    EXPECT_EQ(decode_text(Json(" x ")).value(), " x ");
    EXPECT_EQ(decode_text(Json(1)).error(), "invalid type: integer `1`, expected a string");
}

// The braces fill the fields in order: index, x, y, width, height, isPrimary.
TEST(MonitorInfo, WritesTheCompactObjectInDeclaredOrder) {
    EXPECT_EQ(to_compact_json({0, 0, 0, 1920, 1080, true}),
              R"({"index":0,"x":0,"y":0,"width":1920,"height":1080,"isPrimary":true})");
    // x is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(to_compact_json({std::numeric_limits<std::uint64_t>::max(), -2147483647 - 1, -1,
                               2147483647, 0, false}),
              R"({"index":18446744073709551615,"x":-2147483648,"y":-1,"width":2147483647,)"
              R"("height":0,"isPrimary":false})");
    // The compact form is valid JSON that reads back to the same values.
    const Json parsed = Json::parse(to_compact_json({3, -1920, 0, 1280, 1024, false}));
    // Comparing parsed values makes key order irrelevant here, so only the values are checked.
    EXPECT_EQ(parsed, Json::parse(R"({"isPrimary":false,"height":1024,"width":1280,"y":0,)"
                                  R"("x":-1920,"index":3})"));
}

}  // namespace
}  // namespace kovala_desktop_lib::commands
