#pragma once
// URL patterns after the URL Pattern standard, as far as our access rules need them: a pattern
// text such as "https://app.example.com" is split into protocol, username, password, hostname,
// port, pathname, search and hash; each part holds literal text, "*" (any run, the empty run
// too) and ":name" (one path segment, or one host label); "\" escapes. Regular-expression groups,
// "{...}" groups and modifiers are refused when compiling.
//
// Defaults: an absent username or password is "*"; an absent, empty or "/" path is "*"; an absent
// or empty search or hash is "*"; an absent port means the scheme's default port only.
#include <string>
#include <string_view>
#include <vector>

#include "framework/access/url.h"
#include "framework/core/result.h"

namespace kovala_framework {

class UrlPattern {
  public:
    static Result<UrlPattern> compile(std::string_view text);

    // The page URL is parsed first; an address that does not parse matches nothing.
    bool matches(std::string_view url) const;
    bool matches(const Url& url) const;

    const std::string& text() const { return source_; }

    // One compiled part: literal text, any run, or one segment without `delimiter`.
    struct Token {
        enum class Kind { Literal, AnyRun, Segment };
        Kind kind = Kind::Literal;
        std::string literal;
    };
    struct Component {
        std::vector<Token> tokens;
        char delimiter = '\0';  // what a ":name" segment cannot cross ('\0' for nothing)
        bool matches(std::string_view value) const;
        std::string text;  // the part's pattern text after defaults
    };

    const Component& protocol() const { return protocol_; }
    const Component& username() const { return username_; }
    const Component& password() const { return password_; }
    const Component& hostname() const { return hostname_; }
    const Component& port() const { return port_; }
    const Component& pathname() const { return pathname_; }
    const Component& search() const { return search_; }
    const Component& hash() const { return hash_; }

  private:
    UrlPattern() = default;
    bool matches_parts(std::string_view scheme, std::string_view username,
                       std::string_view password, std::string_view host, std::string_view port,
                       std::string_view path, std::string_view query,
                       std::string_view fragment) const;

    std::string source_;
    Component protocol_;
    Component username_;
    Component password_;
    Component hostname_;
    Component port_;
    Component pathname_;
    Component search_;
    Component hash_;
};

}  // namespace kovala_framework
