/*
 * Checks that parse_release_manifest turns manifest JSON into a manifest holding the parsed
 * version and its text, the optional notes and date, and the raw JSON. It also checks that
 * platform_package then picks this platform's url and signature from that manifest. Failures at
 * either step come back as error texts that the tests match by substring, and every manifest error
 * must start with one fixed prefix.
 */
#include "framework/plugins/updater/release_manifest.h"

#include <gtest/gtest.h>

namespace kovala_framework::updater {
namespace {

// The manifest lists two platforms, so the test shows that platform_package picks the linux-x86_64
// entry and leaves the other one alone.
TEST(ReleaseManifest, ReadsVersionNotesDateAndThisPlatformsPackage) {
    const auto manifest = parse_release_manifest(R"({
        "version": "0.3.0", "notes": "Faster sharing", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://dl.example/p.tar.gz", "signature": "c2ln"},
                      "darwin-aarch64": {"url": "https://dl.example/m.tar.gz", "signature": "x"}}
    })");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest.value().version.minor, 3u);
    EXPECT_EQ(manifest.value().version_text, "0.3.0");
    EXPECT_EQ(manifest.value().notes, "Faster sharing");
    EXPECT_EQ(manifest.value().pub_date, "2026-12-01T10:00:00Z");
    // raw keeps the whole manifest, so both platform entries stay visible even though only one is
    // chosen.
    EXPECT_EQ(manifest.value().raw.at("platforms").size(), 2u);
    const auto package = platform_package(manifest.value());
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package.value().url, "https://dl.example/p.tar.gz");
    EXPECT_EQ(package.value().signature, "c2ln");

    // Notes and date are optional: a manifest with only a version and an empty platforms object
    // still parses, and both fields are left unset.
    const auto bare = parse_release_manifest(R"({"version": "1.0.0", "platforms": {}})");
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.value().notes);
    EXPECT_FALSE(bare.value().pub_date);
}

TEST(ReleaseManifest, RefusesMalformedManifestsWithAClearText) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Each case breaks one rule: JSON syntax, a top-level object, whether version is present and
    // what its type and syntax are, the type of notes, and whether platforms is present and an
    // object.
    const Case cases[] = {
        {"{not json", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {R"({"platforms": {}})", "\"version\" is missing"},
        {R"({"version": 3, "platforms": {}})", "\"version\" is not a string"},
        {R"({"version": "three", "platforms": {}})", "invalid version \"three\""},
        {R"({"version": "1.0.0", "notes": [], "platforms": {}})", "\"notes\" is not a string"},
        {R"({"version": "1.0.0"})", "\"platforms\" is missing or not an object"},
        {R"({"version": "1.0.0", "platforms": []})", "\"platforms\" is missing or not an object"},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_release_manifest(c.json);
        ASSERT_FALSE(manifest.ok()) << c.json;
        // Matching by substring lets the parser add context around the cause; the prefix check
        // below pins down only how the text starts.
        EXPECT_NE(manifest.error().find(c.error), std::string::npos) << manifest.error();
        EXPECT_EQ(manifest.error().rfind("invalid release manifest: ", 0), 0u) << manifest.error();
    }
}

TEST(ReleaseManifest, PlatformEntryMustExistWithUrlAndSignature) {
    struct Case {
        const char* platforms;
        const char* error;
    };
    // The manifest parses in every case and only the platform step fails. An empty signature
    // counts as absent, and an entry that is a bare string instead of an object is reported as
    // having no url.
    const Case cases[] = {
        {R"({"darwin-x86_64": {"url": "u", "signature": "s"}})",
         "the release manifest has no package for platform \"linux-x86_64\""},
        {R"({"linux-x86_64": {"signature": "s"}})", "has no \"url\""},
        {R"({"linux-x86_64": {"url": "u", "signature": ""}})", "has no \"signature\""},
        {R"({"linux-x86_64": "u"})", "has no \"url\""},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_release_manifest(
            std::string(R"({"version": "1.0.0", "platforms": )") + c.platforms + "}");
        ASSERT_TRUE(manifest.ok());
        const auto package = platform_package(manifest.value());
        ASSERT_FALSE(package.ok()) << c.platforms;
        EXPECT_NE(package.error().find(c.error), std::string::npos) << package.error();
    }
}

}  // namespace
}  // namespace kovala_framework::updater
