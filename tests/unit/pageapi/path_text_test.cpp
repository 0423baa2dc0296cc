/*
 * Tests the text-only path helpers: normalize, dirname, basename with an optional suffix, extname,
 * join, resolve against a given base, and the absolute check. Each test is a table or list of
 * inputs and expected strings, with the input streamed into the failure message.
 */
#include "framework/pageapi/path_text.h"

#include <gtest/gtest.h>

namespace kovala_framework {
namespace {

struct OneInOneOut {
    const char* in;
    const char* out;
};

TEST(PathText, Normalize) {
    // Empty input becomes "." and a trailing slash survives. A ".." above the root is dropped on
    // absolute paths but kept on relative ones, so "a/b/../../.." leaves "..".
    const OneInOneOut cases[] = {
        {"", "."},
        {".", "."},
        {"./", "./"},
        {"/", "/"},
        {"//a//b/", "/a/b/"},
        {"/a/./b/../c", "/a/c"},
        {"/../..", "/"},
        {"../a/..", ".."},
        {"a/../..", ".."},
        {"a/b/../../..", ".."},
        {"a//b", "a/b"},
        {"./a/.", "a"},
        {"/a/b/..", "/a"},
        {"a/..", "."},
        {"a/../", "./"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_normalize(c.in), c.out) << c.in;
}

TEST(PathText, Dirname) {
    // Trailing and doubled slashes are ignored before the last part is removed, so "/a//b//" gives
    // "/a". A name with no slash gives ".".
    const OneInOneOut cases[] = {
        {"", "."},       {"/", "/"},   {"a", "."},   {"/a", "/"},   {"/a/b", "/a"},
        {"/a/b/", "/a"}, {"a/b", "a"}, {"//a", "/"}, {"a//b", "a"}, {"/a//b//", "/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_dirname(c.in), c.out) << c.in;
}

TEST(PathText, BasenameAndExtension) {
    struct Case {
        const char* path;
        const char* suffix;  // nullptr for none
        const char* base;
        const char* ext;
    };
    // The extension runs from the last dot of the last part. A name whose only dot is its first
    // character has none, as does ".."; "a." has ".".
    const Case cases[] = {
        {"/a/b.txt", nullptr, "b.txt", ".txt"},
        {"/a/b.txt", ".txt", "b", ".txt"},
        {"/a/b.txt/", nullptr, "b.txt", ".txt"},
        {"/a/.bashrc", nullptr, ".bashrc", ""},
        {"/a/.bashrc", ".bashrc", ".bashrc", ""},  // the suffix is never the whole name
        {"a.tar.gz", nullptr, "a.tar.gz", ".gz"},
        {"a.", nullptr, "a.", "."},
        {"/", nullptr, "", ""},
        {"", nullptr, "", ""},
        {"..", nullptr, "..", ""},
        {"dir/file", "x", "file", ""},
    };
    for (const auto& c : cases) {
        // A null suffix in the table becomes nullopt, meaning nothing is stripped.
        const auto suffix = c.suffix ? std::optional<std::string_view>(c.suffix) : std::nullopt;
        EXPECT_EQ(path_basename(c.path, suffix), c.base) << c.path;
        EXPECT_EQ(path_extname(c.path), c.ext) << c.path;
    }
}

TEST(PathText, JoinResolveAndAbsolute) {
    EXPECT_EQ(path_join({}), ".");
    EXPECT_EQ(path_join({"", ""}), ".");
    EXPECT_EQ(path_join({"/a", "b", "../c"}), "/a/c");
    // Empty parts are skipped and the last part's trailing slash is kept; path_resolve below drops
    // it instead.
    EXPECT_EQ(path_join({"a", "", "b/"}), "a/b/");
    EXPECT_EQ(path_join({"/a", "/b"}), "/a/b");  // joining never restarts at an absolute part

    EXPECT_EQ(path_resolve({}, "/base"), "/base");
    EXPECT_EQ(path_resolve({"a", "b/"}, "/base"), "/base/a/b");
    // Resolving restarts at the rightmost absolute part, "/z", and uses the base only when no part
    // is absolute.
    EXPECT_EQ(path_resolve({"/x", "y", "/z", "w"}, "/base"), "/z/w");
    // Climbing past the root stops at "/".
    EXPECT_EQ(path_resolve({"../../.."}, "/base"), "/");

    // Only a leading slash makes a path absolute; "./a" stays relative.
    EXPECT_TRUE(path_is_absolute("/"));
    EXPECT_TRUE(path_is_absolute("//a"));
    EXPECT_FALSE(path_is_absolute(""));
    EXPECT_FALSE(path_is_absolute("a/b"));
    EXPECT_FALSE(path_is_absolute("./a"));
}

}  // namespace
}  // namespace kovala_framework
