#include "framework/access/url_to_open.h"

#include <gtest/gtest.h>

namespace kovala_framework {
namespace {

TEST(UrlToOpen, RefusesOverlongHostlessAndUnparsableUrls) {
    const std::string at_limit = "https://example.com/" + std::string(kMaxUrlToOpen - 20, 'a');
    const std::string over_limit = at_limit + "a";
    struct Case {
        std::string url;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"https://example.com/opened?x=1", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"tel:+4912345", nullptr},
        {at_limit, nullptr},
        {over_limit, "the URL is longer than 4096 bytes"},
        {"https://", "not a URL: empty host"},
        {"https:///path", "not a URL: empty host"},
        {"http:example.com", "not a URL: expected \"//\" after the scheme of a special URL"},
        {"foo://", "the URL has no host"},
        {"example.com", "not a URL: relative URL without a base"},
    };
    for (const Case& c : cases) {
        auto checked = check_url_to_open(c.url, "open_url");
        if (!c.refusal) {
            EXPECT_TRUE(checked) << c.url << ": " << checked.error();
            continue;
        }
        ASSERT_FALSE(checked) << c.url;
        EXPECT_EQ(checked.error(),
                  std::string("invalid args `url` for command `open_url`: ") + c.refusal);
    }
}

TEST(UrlToOpen, ShortensLongTextAtACharacterBoundary) {
    EXPECT_EQ(shortened("short"), "short");
    EXPECT_EQ(shortened(std::string(60'000'000, 'x')).size(), 200 + std::string("…").size());
    // "é" is two bytes; a cut inside it backs off to before it.
    EXPECT_EQ(shortened("abcé", 4), "abc…");
    EXPECT_EQ(shortened("abcé", 5), "abcé");
}

}  // namespace
}  // namespace kovala_framework
