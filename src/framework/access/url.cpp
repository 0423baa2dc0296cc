#include "framework/access/url.h"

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
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
        return fail("invalid port number");
    }
    return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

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

Result<UrlParts> split_url(std::string_view text) {
    UrlParts parts;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return fail("invalid character in URL");
    }
    std::size_t i = 0;
    if (text.empty() || !is_alpha(text[0])) return fail("relative URL without a base");
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    if (i == text.size() || text[i] != ':') return fail("relative URL without a base");
    parts.scheme = text.substr(0, i);
    std::string_view rest = text.substr(i + 1);

    // Query and fragment first: neither may hold the other's marker before it.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.has_fragment = true;
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.has_query = true;
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    const std::string scheme = lowered(parts.scheme);
    const bool special = is_special_scheme(scheme);
    if (rest.find('\\') != std::string_view::npos && special) {
        return fail("invalid character in URL");
    }
    if (rest.starts_with("//")) {
        parts.has_authority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        parts.path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const auto colon = userinfo.find(':');
            parts.username = userinfo.substr(0, colon);
            if (colon != std::string_view::npos) parts.password = userinfo.substr(colon + 1);
            authority = authority.substr(at + 1);
        }
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos &&
            (bracket == std::string_view::npos || colon > bracket)) {
            parts.port = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
            for (char c : parts.port) {
                if (!is_digit(c)) return fail("invalid port number");
            }
            if (auto port = parse_port(parts.port); !port) return fail(port.error());
        }
        parts.host = authority;
        if (parts.host.empty() && special && scheme != "file") return fail("empty host");
        if (auto host = check_host(parts.host); !host) return fail(host.error());
    } else if (special && scheme != "file") {
        return fail("expected \"//\" after the scheme of a special URL");
    } else {
        parts.path = rest;
    }
    return parts;
}

std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t start = 1;  // past the leading "/"
    bool trailing_slash = false;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (is_single_dot(segment)) {
            trailing_slash = last;
        } else if (is_double_dot(segment)) {
            if (!kept.empty()) kept.pop_back();
            trailing_slash = last;
        } else {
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
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

}  // namespace kovala_framework
