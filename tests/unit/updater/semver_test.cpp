/*
 * Checks parse_semver against texts that follow or break the semantic version grammar, and checks
 * that the parsed fields round-trip through to_string. It also checks that compare_semver orders
 * versions by precedence and ignores build metadata.
 */
#include "framework/plugins/updater/semver.h"

#include <gtest/gtest.h>

namespace kovala_framework::updater {
namespace {

TEST(Semver, ParsesValidAndRefusesInvalidTexts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The invalid cases cover too few or too many numeric parts, leading zeros in numbers and in
    // numeric pre-release identifiers, an empty pre-release or build, a prefix, an empty
    // identifier, a sign, and a major part too large to hold.
    const Case cases[] = {
        {"0.2.12", true},         {"1.0.0-alpha.1", true},
        {"1.0.0+build.7", true},  {"1.0.0-rc.1+sha.abc", true},
        {"1.0.0-x-y-z.--", true}, {"1.0", false},
        {"1.0.0.0", false},       {"01.0.0", false},
        {"1.0.0-01", false},      {"1.0.0-", false},
        {"1.0.0+", false},        {"v1.0.0", false},
        {"1.0.0-a..b", false},    {"", false},
        {"1.-1.0", false},        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_semver(c.text).ok(), c.valid) << c.text;
    }
    const auto v = parse_semver("1.22.333-beta.2+exp.sha").value();
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 22u);
    EXPECT_EQ(v.patch, 333u);
    EXPECT_EQ(v.pre_release, "beta.2");
    EXPECT_EQ(v.build, "exp.sha");
    EXPECT_EQ(to_string(v), "1.22.333-beta.2+exp.sha");
}

TEST(Semver, OrdersByPrecedence) {
    const char* ascending[] = {
        "0.2.9",      "0.2.12",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
        "1.0.1",      "1.1.0",        "2.0.0"};
    // Each neighbouring pair is compared both ways, so the list checks a strict order across
    // numeric, pre-release and release cases. For example, beta.2 comes before beta.11 because
    // numeric identifiers compare as numbers.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parse_semver(ascending[i]).value();
        const auto higher = parse_semver(ascending[i + 1]).value();
        EXPECT_TRUE(compare_semver(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_semver(higher, lower) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata takes no part in precedence, so two versions that differ only after the +
    // compare equal.
    EXPECT_TRUE(compare_semver(parse_semver("1.0.0+a").value(), parse_semver("1.0.0+b").value()) ==
                0);
}

}  // namespace
}  // namespace kovala_framework::updater
