/*
 * Checks parse_semantic_version. A valid string yields major, minor, patch, pre-release and build
 * metadata, in that field order. A string that breaks the format is refused with a non-empty error
 * text rather than a partial value.
 */
#include "config/semantic_version.h"

#include <gtest/gtest.h>

namespace kovala_desktop_lib {
namespace {

TEST(SemanticVersion, ParsesValidVersions) {
    struct Case {
        const char* text;
        kovala_framework::SemanticVersion version;
    };
    const Case cases[] = {
        {"0.2.12", {0, 2, 12, "", ""}},
        {"1.0.0-rc.1+build.5", {1, 0, 0, "rc.1", "build.5"}},
        {"10.20.30-alpha-beta", {10, 20, 30, "alpha-beta", ""}},
        {"1.2.3+001", {1, 2, 3, "", "001"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_semantic_version(c.text);
        // On failure, the error text is printed so a broken case names its reason.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), c.version) << c.text;
    }
}

// Refused here: missing or extra numeric parts, a leading zero in a number or in a numeric
// pre-release identifier, an empty pre-release, build, or dot-separated identifier, an underscore,
// a "v" prefix, and a major part too large for 64 bits.
TEST(SemanticVersion, RefusesInvalidVersions) {
    for (const char* text :
         {"", "0.2", "0.2.12.1", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
          "1.2.3-a_b", "v1.2.3", "99999999999999999999.0.0"}) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error().empty()) << text;
    }
}

}  // namespace
}  // namespace kovala_desktop_lib
