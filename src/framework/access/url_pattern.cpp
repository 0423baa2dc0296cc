/*
 * Compiles URL pattern text into eight token lists and matches URLs against them. split_pattern
 * cuts the text into pieces, compile fills in the defaults (lowercase protocol, no explicit
 * default port, "*" for empty pieces) and compile_component turns each piece into Literal, AnyRun
 * and Segment tokens. match_tokens then matches them by recursive backtracking. A URL given as
 * text is matched from its raw views when it already looks canonical; otherwise Url::parse
 * normalises it first.
 */
#include "framework/access/url_pattern.h"

#include <algorithm>
#include <string>

namespace kovala_framework {
namespace {

using Token = UrlPattern::Token;
using Component = UrlPattern::Component;

// ASCII only, so the result never depends on the locale.
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has_upper(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `lower` lowercases every literal character, escaped ones too; `what` only names the part in
// error texts.
Result<Component> compile_component(std::string_view text, char delimiter, bool lower,
                                    std::string_view what) {
    Component component;
    component.delimiter = delimiter;
    component.text = std::string(text);
    auto& tokens = component.tokens;
    // Adjacent literal characters merge into one token, so "ab\*c" compiles to the single literal
    // "ab*c".
    auto literal = [&](char c) {
        if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) {
            tokens.push_back(Token{Token::Kind::Literal, {}});
        }
        tokens.back().literal.push_back(lower ? to_lower(c) : c);
    };
    auto refuse = [&](std::string_view why) {
        return fail("invalid URL pattern " + std::string(what) + " `" + std::string(text) +
                    "`: " + std::string(why));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken before `c` is handled, so it tells whether the previous token is "*" or ":name"; a
        // "+" or "?" elsewhere is plain literal text.
        const bool after_wildcard = !tokens.empty() && tokens.back().kind != Token::Kind::Literal;
        if (c == '*') {
            // Runs of "*" collapse into one AnyRun, since "**" matches the same values as "*".
            if (tokens.empty() || tokens.back().kind != Token::Kind::AnyRun) {
                tokens.push_back(Token{Token::Kind::AnyRun, {}});
            }
        } else if (c == ':') {
            // The name itself is dropped and only a Segment token is kept; setting i to end - 1
            // lets the loop's ++i land on the first character after the name, e.g. ":id/" resumes
            // at "/".
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end])) ++end;
            if (end == i + 1) return refuse("missing parameter name");
            tokens.push_back(Token{Token::Kind::Segment, {}});
            i = end - 1;
        } else if (c == '\\') {
            if (i + 1 == text.size()) return refuse("dangling escape at the end");
            // The escaped character is always literal, even "*", ":" or "(", and is lowercased
            // like the rest when `lower` is set.
            literal(text[++i]);
        } else if (c == '(' || c == ')' || c == '{' || c == '}') {
            return refuse("groups are not supported");
        } else if ((c == '+' || c == '?') && after_wildcard) {
            return refuse("modifiers are not supported");
        } else {
            literal(c);
        }
    }
    return component;
}

// True when tokens[ti..] consume value[pos..] exactly to its end; every alternative split is
// tried, so several wildcards can cost many retries.
bool match_tokens(const std::vector<Token>& tokens, std::size_t ti, char delimiter,
                  std::string_view value, std::size_t pos) {
    // All tokens used: only a fully consumed value counts as a match.
    if (ti == tokens.size()) return pos == value.size();
    const Token& token = tokens[ti];
    switch (token.kind) {
        case Token::Kind::Literal:
            return value.substr(pos).starts_with(token.literal) &&
                   match_tokens(tokens, ti + 1, delimiter, value, pos + token.literal.size());
        case Token::Kind::AnyRun:
            // A trailing "*" takes whatever is left, the empty rest included, without trying each
            // split.
            if (ti + 1 == tokens.size()) return true;
            // Shortest run first, starting with the empty run.
            for (std::size_t end = pos; end <= value.size(); ++end) {
                if (match_tokens(tokens, ti + 1, delimiter, value, end)) return true;
            }
            return false;
        case Token::Kind::Segment:
            // A segment needs at least one character. Each step checks only the newly added
            // character: once it is the delimiter, every longer run holds it too, so the loop
            // gives up. With '/', ":id" against "12/x" tries "1", then "12", then stops at "/".
            for (std::size_t end = pos + 1; end <= value.size(); ++end) {
                if (delimiter != '\0' && value[end - 1] == delimiter) return false;
                if (match_tokens(tokens, ti + 1, delimiter, value, end)) return true;
            }
            return false;
    }
    // Reached only for a kind outside the three above.
    return false;
}

// The pieces of a pattern text before compiling; absent pieces are left to the defaults.
struct PatternPieces {
    std::string_view protocol;
    // Optional so that an absent username (default "*") differs from one written empty.
    std::optional<std::string_view> username;
    std::optional<std::string_view> password;
    std::string_view hostname;
    // Absent means no ":" followed by digits or "*" after the host.
    std::optional<std::string_view> port;
    std::string_view pathname;
    std::string_view search;
    std::string_view hash;
    bool has_authority = false;
};

// Whether a "?" after `before` would be a modifier of "*" or of a ":name" parameter rather
// than the start of the search part.
bool follows_wildcard(std::string_view before) {
    if (before.ends_with('*')) return true;
    // Steps back over the trailing name characters, then needs a ":" just before them and a name
    // that does not start with a digit. "/:id" gives true; "host:8443" gives false.
    std::size_t i = before.size();
    while (i > 0 && is_name_char(before[i - 1])) --i;
    // Parameter names do not begin with a digit: "host:8443" ends in a port.
    return i < before.size() && i > 0 && before[i - 1] == ':' &&
           !(before[i] >= '0' && before[i] <= '9');
}

Result<PatternPieces> split_pattern(std::string_view text) {
    PatternPieces pieces;
    const auto colon = text.find(':');
    // A ":" at position 0 would leave the protocol empty.
    if (colon == std::string_view::npos || colon == 0) {
        return fail("invalid URL pattern `" + std::string(text) + "`: no protocol");
    }
    pieces.protocol = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        pieces.hash = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        // A "?" right after "*" or ":name" would be a modifier, not the start of the search.
        if (follows_wildcard(rest.substr(0, question))) {
            return fail("invalid URL pattern `" + std::string(text) +
                        "`: modifiers are not supported");
        }
        pieces.search = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    // Without "//" there is no authority; everything left is the pathname and the hostname stays
    // empty.
    if (!rest.starts_with("//")) {
        pieces.pathname = rest;
        return pieces;
    }
    pieces.has_authority = true;
    rest.remove_prefix(2);
    // The pathname keeps its leading "/"; with no "/" it is empty and later becomes "*".
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    pieces.pathname = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // The last "@" ends the userinfo, and the first ":" inside it divides username from password.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const auto split = userinfo.find(':');
        pieces.username = userinfo.substr(0, split);
        if (split != std::string_view::npos) pieces.password = userinfo.substr(split + 1);
        authority = authority.substr(at + 1);
    }
    // A ":" before digits (or "*") starts the port; before a name it is a host parameter.
    const auto bracket = authority.rfind(']');
    // Only a ":" after the last "]" can start a port, so the colons inside "[::1]" stay in the
    // host.
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
        const std::string_view tail = authority.substr(port_colon + 1);
        // An empty tail counts as digits too, so "host:" gives a present, empty port.
        const bool port_like = tail == "*" || std::all_of(tail.begin(), tail.end(), [](char c) {
                                   return c >= '0' && c <= '9';
                               });
        // A tail such as "name" in "host:name" stays in the hostname and compiles to a label
        // parameter.
        if (port_like) {
            pieces.port = tail;
            authority = authority.substr(0, port_colon);
        }
    }
    pieces.hostname = authority;
    if (pieces.hostname.empty()) {
        return fail("invalid URL pattern `" + std::string(text) + "`: empty hostname");
    }
    return pieces;
}

// Empty when the URL has no port, which is how the default port reaches the pattern's port part.
std::string port_text(std::optional<std::uint16_t> port) {
    return port ? std::to_string(*port) : std::string();
}

// Text forms of the default ports, used only by the canonical check; other schemes give empty.
std::string_view default_port_text(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

}  // namespace

// A lone "*" or a lone literal skips the recursion. An empty token list (e.g. port "") still goes
// to match_tokens, which then matches only the empty value.
bool UrlPattern::Component::matches(std::string_view value) const {
    if (tokens.size() == 1) {
        if (tokens.front().kind == Token::Kind::AnyRun) return true;
        if (tokens.front().kind == Token::Kind::Literal) return value == tokens.front().literal;
    }
    return match_tokens(tokens, 0, delimiter, value, 0);
}

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    auto split = split_pattern(text);
    if (!split) return fail(split.error());
    const PatternPieces& p = split.value();

    std::string protocol(p.protocol);
    for (char& c : protocol) c = to_lower(c);
    std::string port(p.port.value_or(""));
    if (const auto fallback = default_port(protocol);
        fallback && port == std::to_string(*fallback)) {
        port.clear();
    }
    std::string_view pathname = p.pathname;
    if (pathname.empty() || pathname == "/") pathname = "*";
    const std::string_view search = p.search.empty() ? std::string_view("*") : p.search;
    const std::string_view hash = p.hash.empty() ? std::string_view("*") : p.hash;
    // With no authority the pattern matches any host and any port.
    const std::string_view host = p.has_authority ? p.hostname : std::string_view("*");
    if (!p.has_authority && !p.port) port = "*";

    UrlPattern pattern;
    pattern.source_ = std::string(text);
    struct Part {
        Component* out;
        std::string_view text;
        char delimiter;
        bool lower;
        std::string_view what;
    };
    // The hostname's ":name" cannot cross ".", so it covers one label; the pathname's cannot cross
    // "/". Only protocol and hostname literals are lowercased, as those parts of a URL compare
    // without case.
    const Part parts[] = {
        {&pattern.protocol_, protocol, '\0', true, "protocol"},
        {&pattern.username_, p.username.value_or("*"), '\0', false, "username"},
        {&pattern.password_, p.password.value_or("*"), '\0', false, "password"},
        {&pattern.hostname_, host, '.', true, "hostname"},
        {&pattern.port_, port, '\0', false, "port"},
        {&pattern.pathname_, pathname, '/', false, "pathname"},
        {&pattern.search_, search, '\0', false, "search"},
        {&pattern.hash_, hash, '\0', false, "hash"},
    };
    // The first part that fails to compile aborts with its error; nothing of the pattern is kept.
    for (const Part& part : parts) {
        auto component = compile_component(part.text, part.delimiter, part.lower, part.what);
        if (!component) return fail(component.error());
        *part.out = std::move(component).value();
    }
    return pattern;
}

// All eight parts must match; the order only decides which test ends the evaluation first.
bool UrlPattern::matches_parts(std::string_view scheme, std::string_view username,
                               std::string_view password, std::string_view host,
                               std::string_view port, std::string_view path, std::string_view query,
                               std::string_view fragment) const {
    return protocol_.matches(scheme) && hostname_.matches(host) && port_.matches(port) &&
           pathname_.matches(path) && username_.matches(username) && password_.matches(password) &&
           search_.matches(query) && hash_.matches(fragment);
}

// An absent query or fragment is compared as empty, so "a?" and "a" match alike.
bool UrlPattern::matches(const Url& url) const {
    return matches_parts(url.scheme(), url.username(), url.password(), url.host(),
                         port_text(url.port()), url.path(), url.query().value_or(""),
                         url.fragment().value_or(""));
}

// Text that split_url refuses matches nothing, not even a pattern of all "*".
bool UrlPattern::matches(std::string_view text) const {
    auto split = split_url(text);
    if (!split) return false;
    const UrlParts& parts = split.value();
    // Already in normal form (what a browser engine reports): match the views as they are.
    const bool special =
        !has_upper(parts.scheme) && is_special_scheme(parts.scheme) && parts.scheme != "file";
    const bool canonical =
        special && !has_upper(parts.host) && !parts.path.empty() && !has_dot_segments(parts.path) &&
        (parts.port.empty() ||
         (parts.port.front() != '0' && parts.port != default_port_text(parts.scheme)));
    // The canonical case matches the views in place without building a Url.
    if (canonical) {
        return matches_parts(parts.scheme, parts.username, parts.password, parts.host, parts.port,
                             parts.path, parts.query, parts.fragment);
    }
    // Parsing normalises the text; a failed parse is no match.
    auto url = Url::parse(text);
    return url && matches(url.value());
}

}  // namespace kovala_framework
