/*
 * Splits an absolute URL in one forward pass into views of its scheme, userinfo, host, port, path,
 * query and fragment. Along the way it refuses control characters, bad host characters and
 * malformed ports. Url::parse copies those parts and normalizes them: it lowers the scheme, lowers
 * the host for special schemes, drops a default port, and resolves dot segments in special paths.
 * href reassembles the stored parts into one string.
 */
#include "framework/access/url.h"

#include <array>
#include <charconv>
#include <vector>

namespace kovala_framework {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = to_lower(c);
    return out;
}

// Characters a domain host may not contain; ':' is among them because bracketed IPv6 hosts take
// the other branch of check_host.
bool is_forbidden_host_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return true;  // controls, space, and non-ASCII (no IDNA here)
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

Result<void> check_host(std::string_view host) {
    // Only the character set inside the brackets is checked, not the address structure; "[]" is
    // refused as too short.
    if (host.starts_with('[')) {
        if (host.size() < 3 || !host.ends_with(']')) return fail("invalid IPv6 address");
        for (char c : host.substr(1, host.size() - 2)) {
            const bool hex = is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f');
            if (!hex && c != ':' && c != '.') return fail("invalid IPv6 address");
        }
        return {};
    }
    for (char c : host) {
        if (is_forbidden_host_char(c)) return fail("invalid domain character");
    }
    return {};
}

Result<std::optional<std::uint16_t>> parse_port(std::string_view digits) {
    if (digits.empty()) return std::optional<std::uint16_t>{};
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars must consume every digit and the value must fit in 16 bits, so "65536" is
    // refused.
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
        return fail("invalid port number");
    }
    return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Recognizes ".." with either dot percent-encoded as %2e or %2E, e.g. ".%2E" or "%2e%2e". The size
// alone picks which mix to test.
bool is_double_dot(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && is_single_dot(s.substr(1))) ||
                   (is_single_dot(s.substr(0, 3)) && s[3] == '.');
        case 6:
            return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
        default:
            return false;
    }
}

bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (to_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

enum class SchemeKind { Other, Special, File };

// Case-insensitive, unlike is_special_scheme below, which expects a scheme already lowered as
// Url::parse provides.
SchemeKind scheme_kind(std::string_view scheme) {
    if (equals_lower(scheme, "file")) return SchemeKind::File;
    for (std::string_view special : {"https", "http", "wss", "ws", "ftp"}) {
        if (equals_lower(scheme, special)) return SchemeKind::Special;
    }
    return SchemeKind::Other;
}

}  // namespace

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

namespace {

// Scanning stops at the characters a part's loop must look at; everything else is skipped by
// one table lookup, as this runs for every command call from a remote page.
enum StopBits : std::uint8_t {
    kBad = 1,           // controls and space: never valid
    kAuthorityEnd = 2,  // "/", "?", "#"
    kPathEnd = 4,       // "?", "#"
    kQueryEnd = 8,      // "#"
    kBackslash = 16,
    kDotOrPercent = 32,
};

// Bits may combine, so each loop tests only the bits it stops at. Bytes 0x80 and above carry no
// bits and pass every scan.
constexpr std::array<std::uint8_t, 256> make_stop_table() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c <= 0x20; ++c) table[c] = kBad;
    table[0x7f] = kBad;
    table['/'] = kAuthorityEnd;
    table['?'] = kAuthorityEnd | kPathEnd;
    table['#'] = kAuthorityEnd | kPathEnd | kQueryEnd;
    table['\\'] = kBackslash;
    table['.'] = kDotOrPercent;
    table['%'] = kDotOrPercent;
    return table;
}
constexpr auto kStops = make_stop_table();

std::uint8_t stop_bits(char c) {
    return kStops[static_cast<unsigned char>(c)];
}

}  // namespace

// One forward pass over the text.
Result<UrlParts> split_url(std::string_view text) {
    UrlParts parts;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto invalid = [] { return fail("invalid character in URL"); };

    // A scheme must begin with a letter; without one the text has no scheme and is refused, as no
    // base URL is available.
    if (p == end || !is_alpha(*p)) return fail("relative URL without a base");
    const char* s = p + 1;
    while (s != end && (is_alpha(*s) || is_digit(*s) || *s == '+' || *s == '-' || *s == '.')) {
        ++s;
    }
    // Without ':' after the scheme characters the text is relative, but invalid characters are
    // reported first: "a b" yields the invalid-character error.
    if (s == end || *s != ':') {
        for (; p != end; ++p) {
            if (stop_bits(*p) & kBad) return invalid();
        }
        return fail("relative URL without a base");
    }
    parts.scheme = std::string_view(p, static_cast<std::size_t>(s - p));
    p = s + 1;
    const SchemeKind kind = scheme_kind(parts.scheme);
    const bool special = kind != SchemeKind::Other;
    // A backslash stands for a slash in special URLs; we refuse it there rather than guess.
    const std::uint8_t bad = special ? (kBad | kBackslash) : kBad;

    // The authority starts only at "//" and runs to the first '/', '?' or '#'.
    if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
        parts.has_authority = true;
        p += 2;
        const char* const authority_begin = p;
        for (; p != end; ++p) {
            const auto bits = stop_bits(*p);
            if (bits & kAuthorityEnd) break;
            if (bits & bad) return invalid();
        }
        std::string_view authority(authority_begin, static_cast<std::size_t>(p - authority_begin));
        // The last '@' splits off the userinfo, whose first ':' separates username from password,
        // so "u:p:q@h" gives password "p:q".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const auto colon = userinfo.find(':');
            parts.username = userinfo.substr(0, colon);
            if (colon != std::string_view::npos) parts.password = userinfo.substr(colon + 1);
            authority = authority.substr(at + 1);
        }
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        // A ':' counts as the port separator only after any ']', so "[::1]:8080" gives port 8080
        // and "[::1]" gives none.
        if (colon != std::string_view::npos &&
            (bracket == std::string_view::npos || colon > bracket)) {
            parts.port = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
            // Digits are checked here so that signs or letters, as in "80a", fail before
            // parse_port runs.
            for (char c : parts.port) {
                if (!is_digit(c)) return fail("invalid port number");
            }
            if (auto port = parse_port(parts.port); !port) return fail(port.error());
        }
        parts.host = authority;
        if (parts.host.empty() && kind == SchemeKind::Special) return fail("empty host");
        if (auto host = check_host(parts.host); !host) return fail(host.error());
    } else if (kind == SchemeKind::Special) {
        return fail("expected \"//\" after the scheme of a special URL");
    }

    const char* const path_begin = p;
    for (; p != end; ++p) {
        const auto bits = stop_bits(*p);
        // Most path bytes carry no bits and are skipped at once; '/' carries only kAuthorityEnd
        // and so passes too.
        if (bits == 0) continue;
        if (bits & kPathEnd) break;
        if (bits & bad) return invalid();
        // Records that a '.' or '%' occurs somewhere in the path. This is a hint only and does not
        // say that a dot segment exists.
        if (bits & kDotOrPercent) parts.path_may_have_dots = true;
    }
    parts.path = std::string_view(path_begin, static_cast<std::size_t>(p - path_begin));
    if (p != end && *p == '?') {
        parts.has_query = true;
        const char* const query_begin = ++p;
        for (; p != end; ++p) {
            const auto bits = stop_bits(*p);
            if (bits & kQueryEnd) break;
            // Backslashes are allowed in the query even for special schemes; only kBad bytes are
            // refused.
            if (bits & kBad) return invalid();
        }
        parts.query = std::string_view(query_begin, static_cast<std::size_t>(p - query_begin));
    }
    if (p != end) {  // at "#"
        parts.has_fragment = true;
        parts.fragment = std::string_view(p + 1, static_cast<std::size_t>(end - p - 1));
        for (++p; p != end; ++p) {
            if (stop_bits(*p) & kBad) return invalid();
        }
    }
    return parts;
}

std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    // Reading starts at index 1, taking index 0 to be the leading '/'.
    std::size_t start = 1;  // past the leading "/"
    bool trailing_slash = false;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        // A dot segment that ends the path leaves a trailing slash: "/a/b/." becomes "/a/b/".
        if (is_single_dot(segment)) {
            trailing_slash = last;
        } else if (is_double_dot(segment)) {
            // ".." at the root is dropped rather than climbing above it: "/../a" becomes "/a".
            if (!kept.empty()) kept.pop_back();
            trailing_slash = last;
        } else {
            // Empty segments are kept, so "/a//b" stays as it is and "/a/" keeps its slash.
            kept.push_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

bool has_dot_segments(std::string_view path) {
    // Unlike remove_dot_segments, this starts at index 0, so the first segment of a path without a
    // leading '/' is checked too.
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (is_single_dot(segment) || is_double_dot(segment)) return true;
        start = end + 1;
    }
    return false;
}

Result<Url> Url::parse(std::string_view text) {
    auto split = split_url(text);
    if (!split) return fail(split.error());
    const UrlParts& parts = split.value();
    Url url;
    url.scheme_ = lowered(parts.scheme);
    const bool special = is_special_scheme(url.scheme_);
    url.has_authority_ = parts.has_authority;
    url.username_ = std::string(parts.username);
    url.password_ = std::string(parts.password);
    url.host_ = special ? lowered(parts.host) : std::string(parts.host);
    auto port = parse_port(parts.port);
    if (!port) return fail(port.error());
    url.port_ = port.value();
    if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
    if (special) {
        url.path_ = parts.path.empty() ? std::string("/") : remove_dot_segments(parts.path);
    } else {
        url.path_ = std::string(parts.path);
    }
    if (parts.has_query) url.query_ = std::string(parts.query);
    if (parts.has_fragment) url.fragment_ = std::string(parts.fragment);
    return url;
}

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (has_authority_) {
        out += "//";
        // Userinfo and '@' appear only when a username or password is stored; a password is
        // written after a ':'.
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    out += path_;
    // A query or fragment that is present but empty still writes its '?' or '#'.
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

}  // namespace kovala_framework
