/*
 * Checks GlobPattern the way grants use it for window labels: compile turns a pattern into a value
 * or an error naming the pattern, matches tests a whole text, and text returns the pattern as
 * written. A match covers the whole text and is case-sensitive, and a star spans any characters,
 * slashes and spaces included.
 */
#include "framework/access/glob_pattern.h"

#include <gtest/gtest.h>

namespace kovala_framework {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Besides the star, "?" takes exactly one character, a class accepts a range, "!" or "^" negates
// it, a "]" placed first is a plain member, and a backslash makes the next character literal.
TEST(GlobPattern, MatchesLikeShellGlobs) {
    const GlobCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "", false},
        {"meeting-*", "meeting-", true},
        {"meeting-*", "meeting-42", true},
        {"meeting-*", "meeting-a/b c", true},
        {"meeting-*", "meeting", false},
        {"meeting-*", "Meeting-1", false},
        {"meeting-*", "xmeeting-1", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc0", false},
        {"**x", "yyx", true},
        {"*ab", "aab", true},  // the star must give back a character it first took
        {"?", "a", true},
        {"?", "", false},
        {"m?in", "main", true},
        {"[mn]ain", "nain", true},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"[]]", "]", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        auto glob = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
        EXPECT_EQ(glob.value().matches(c.text), c.matches) << c.pattern << " vs " << c.text;
        EXPECT_EQ(glob.value().text(), c.pattern);
    }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
    // An unclosed class, a dangling backslash and a reversed range are all refused, and each error
    // must quote the pattern.
    for (const char* pattern : {"[abc", "meeting-[", "trailing\\", "[z-a]"}) {
        auto glob = GlobPattern::compile(pattern);
        ASSERT_FALSE(glob) << pattern;
        EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
    }
}

}  // namespace
}  // namespace kovala_framework
