/*
 * Tests Url::parse and UrlPattern. Url::parse accepts only absolute URLs: it lowercases scheme and
 * host, drops a default port, resolves dot segments, and reports each failure with a fixed
 * message. UrlPattern compiles a pattern string into per-component patterns and matches URL text
 * by parsing it first, so the same normalisation applies before any comparison.
 */
#include "framework/access/url.h"

#include <gtest/gtest.h>

#include "framework/access/url_pattern.h"

namespace kovala_framework {
namespace {

TEST(Url, ParsesAndNormalises) {
    // The port is nullopt when the URL gives none or gives the scheme's default, as 443 for https
    // in the third row shows.
    struct Case {
        const char* text;
        const char* href;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
    };
    // A bare origin gains the path "/"; "%2e%2E" counts as "..", so "/x/%2e%2E/y" becomes "/y".
    // User info stays in href, an IPv6 host keeps its brackets, and mailto has no host, its path
    // being everything after the colon.
    const Case cases[] = {
        {"https://app.kovala.example/", "https://app.kovala.example/", "app.kovala.example",
         std::nullopt, "/"},
        {"https://app.kovala.example", "https://app.kovala.example/", "app.kovala.example",
         std::nullopt, "/"},
        {"HTTPS://App.Kovala.Example:443/a/./b/../c?q=1#f", "https://app.kovala.example/a/c?q=1#f",
         "app.kovala.example", std::nullopt, "/a/c"},
        {"http://localhost:8080/x/%2e%2E/y", "http://localhost:8080/y", "localhost", 8080, "/y"},
        {"https://user:pw@[::1]:9443/", "https://user:pw@[::1]:9443/", "[::1]", 9443, "/"},
        {"mailto:someone@example.com", "mailto:someone@example.com", "", std::nullopt,
         "someone@example.com"},
        {"kovala://localhost/index.html", "kovala://localhost/index.html", "localhost",
         std::nullopt, "/index.html"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error();
        EXPECT_EQ(url.value().href(), c.href) << c.text;
        EXPECT_EQ(url.value().host(), c.host) << c.text;
        EXPECT_EQ(url.value().port(), c.port) << c.text;
        EXPECT_EQ(url.value().path(), c.path) << c.text;
    }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Text without a scheme counts as relative, the empty string included. A port fails when it
    // exceeds 65535, as 99999 does, or when it holds a non-digit, as "12ab" does.
    const Case cases[] = {
        {"", "relative URL without a base"},
        {"/index.html", "relative URL without a base"},
        {"app.kovala.example", "relative URL without a base"},
        {"https://", "empty host"},
        {"https:app.kovala.example", "expected \"//\" after the scheme of a special URL"},
        {"https://app.kovala.example:99999/", "invalid port number"},
        {"https://app.kovala.example:12ab/", "invalid port number"},
        {"https://exa mple.com/", "invalid character in URL"},
        {"https://a<b.example/", "invalid domain character"},
        {"https://[::1/", "invalid IPv6 address"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.text);
        ASSERT_FALSE(url) << c.text;
        EXPECT_EQ(url.error(), c.error) << c.text;
    }
}

// A pattern of scheme and host alone takes an empty port, meaning the default, and "*" for path,
// search and hash, so any page of the origin matches.
TEST(UrlPattern, OriginPatternTakesTheDefaults) {
    auto compiled = UrlPattern::compile("https://app.kovala.example");
    ASSERT_TRUE(compiled) << compiled.error();
    const UrlPattern& pattern = compiled.value();
    EXPECT_EQ(pattern.protocol().text, "https");
    EXPECT_EQ(pattern.hostname().text, "app.kovala.example");
    EXPECT_EQ(pattern.port().text, "");
    EXPECT_EQ(pattern.pathname().text, "*");
    EXPECT_EQ(pattern.search().text, "*");
    EXPECT_EQ(pattern.hash().text, "*");

    struct Case {
        const char* url;
        bool matches;
    };
    // An explicit :443 matches because parsing drops it. User info is ignored. The origin text
    // inside a path or as the start of a longer host does not match, and text that does not parse
    // gives false, not an error.
    const Case cases[] = {
        {"https://app.kovala.example/", true},
        {"https://app.kovala.example", true},
        {"https://app.kovala.example/meeting/42?join=1&x=%20#top", true},
        {"https://app.kovala.example:443/a", true},
        {"https://APP.Kovala.example/a", true},  // normalised before matching
        {"https://user@app.kovala.example/", true},
        {"http://app.kovala.example/", false},
        {"https://app.kovala.example:8443/", false},
        {"https://evil.example/", false},
        {"https://app.kovala.example.evil.example/", false},
        {"https://evil.example/https://app.kovala.example/", false},
        {"wss://app.kovala.example/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pattern.matches(c.url), c.matches) << c.url;
    }
}

TEST(UrlPattern, ComponentsWithWildcardsPortsAndParameters) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://localhost:8443", "https://localhost:8443/x", true},
        {"https://localhost:8443", "https://localhost/x", false},
        {"https://localhost:443", "https://localhost/x", true},
        {"https://*.kovala.example", "https://app.kovala.example/", true},
        {"https://*.kovala.example", "https://kovala.example/", false},
        {"https://:sub.kovala.example", "https://a.kovala.example/", true},
        {"https://:sub.kovala.example", "https://a.b.kovala.example/", false},
        {"https://app.kovala.example/app/*", "https://app.kovala.example/app/x/y", true},
        {"https://app.kovala.example/app/*", "https://app.kovala.example/other", false},
        {"https://app.kovala.example/app/*", "https://app.kovala.example/app/../other", false},
        {"https://app.kovala.example/u/:id", "https://app.kovala.example/u/7", true},
        {"https://app.kovala.example/u/:id", "https://app.kovala.example/u/7/8", false},
        {"https://app.kovala.example/?a=1", "https://app.kovala.example/x?a=1", true},
        {"https://app.kovala.example/?a=1", "https://app.kovala.example/x?a=2", false},
        {"https://app.kovala.example#top", "https://app.kovala.example/#top", true},
        {"https://app.kovala.example#top", "https://app.kovala.example/#end", false},
        {"https://*:*", "https://x.example:1/", true},
        {"https://localhost:8443?a=1", "https://localhost:8443/p?a=1", true},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
        EXPECT_EQ(pattern.value().matches(c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

// Refused: no scheme, no host, regex groups, brace alternation, a parameter with the "?" modifier,
// and a parameter with no name.
TEST(UrlPattern, RefusesWhatItCannotCompile) {
    for (const char* text :
         {"app.kovala.example", "https://", "https://app.kovala.example/(\\d+)",
          "https://{app,www}.kovala.example", "https://app.kovala.example/:id?", "https://:/"}) {
        EXPECT_FALSE(UrlPattern::compile(text)) << text;
    }
}

}  // namespace
}  // namespace kovala_framework
