/*
 * Checks how parse_updater_settings fills download and timeout limits: with only endpoints and a
 * public key it uses defaults, explicit positive integers override them, and out-of-range or
 * non-integer values make the parse fail with a fixed message.
 */
#include "framework/plugins/updater/updater_settings.h"

#include <gtest/gtest.h>

#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

TEST(UpdaterSettings, LimitsHaveDefaultsAndTakeOnlyPositiveWholeNumbers) {
    const updater_test::SigningKey key;
    // Endpoints plus a real public key are enough for parsing to succeed, so every limit below
    // comes from defaults.
    const Json base = {{"endpoints", {"https://dl.test/latest.json"}}, {"pubkey", key.pubkey()}};

    const auto defaults = parse_updater_settings(base);
    ASSERT_TRUE(defaults.ok()) << defaults.error();
    // The package default is 512 MiB, and the unpacked default below is 4 GiB.
    EXPECT_EQ(defaults.value().limits.max_package_bytes, 512ull << 20);
    EXPECT_EQ(defaults.value().limits.max_unpacked_bytes, 4ull << 30);
    EXPECT_EQ(defaults.value().limits.manifest_timeout, std::chrono::seconds(30));
    EXPECT_EQ(defaults.value().limits.download_timeout, std::chrono::seconds(1800));
    EXPECT_EQ(defaults.value().limits.stall_timeout, std::chrono::seconds(30));

    auto set = base;
    // update merges these keys into the copy, overriding only the limits.
    set.update({{"maxPackageBytes", 1000},
                {"maxUnpackedBytes", 2000},
                {"manifestTimeoutSecs", 3},
                {"downloadTimeoutSecs", 4},
                {"stallTimeoutSecs", 5}});
    const auto parsed = parse_updater_settings(set);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().limits.max_package_bytes, 1000u);
    EXPECT_EQ(parsed.value().limits.max_unpacked_bytes, 2000u);
    EXPECT_EQ(parsed.value().limits.manifest_timeout, std::chrono::seconds(3));
    EXPECT_EQ(parsed.value().limits.download_timeout, std::chrono::seconds(4));
    EXPECT_EQ(parsed.value().limits.stall_timeout, std::chrono::seconds(5));

    // Zero, a negative, a fraction, a numeric string and a value past the stated bound all give
    // the same error.
    for (const Json& bad : {Json(0), Json(-5), Json(1.5), Json("10"), Json(1ull << 60)}) {
        auto settings = base;
        settings["maxUnpackedBytes"] = bad;
        const auto result = parse_updater_settings(settings);
        ASSERT_FALSE(result.ok()) << bad.dump();
        EXPECT_EQ(result.error(),
                  "invalid updater settings: \"maxUnpackedBytes\" is not a whole number from 1 to "
                  "1125899906842624");
    }
    auto settings = base;
    // Eight days (691200 seconds) is rejected, so stall timeouts also have an upper bound.
    settings["stallTimeoutSecs"] = 8 * 24 * 3600;
    EXPECT_FALSE(parse_updater_settings(settings).ok());
}

}  // namespace
}  // namespace kovala_framework::updater
