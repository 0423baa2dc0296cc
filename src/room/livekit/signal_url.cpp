/*
 * Turns the address given for a room server into the signaling WebSocket address: the scheme is
 * checked and mapped to ws or wss, the fragment dropped, any query kept, trailing slashes trimmed
 * from the path, and /rtc plus the join parameters appended with the token percent-encoded.
 * handshake_url maps the result back to http or https for the HTTP stack.
 */
#include "room/livekit/signal_url.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kovala_desktop_lib::room::livekit {
namespace {

struct SchemeMapping {
    const char* given;
    const char* socket;
};
// Web schemes map to their socket counterparts and socket schemes to themselves; any scheme not
// listed is rejected.
constexpr std::array<SchemeMapping, 4> kSchemes{{
    {"ws", "ws"},
    {"wss", "wss"},
    {"http", "ws"},
    {"https", "wss"},
}};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Keeps letters, digits and "-_.~" and encodes every other byte as %XX in upper-case hex, so "a b"
// becomes "a%20b" and a multi-byte UTF-8 character becomes one %XX per byte.
std::string percent_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble, then low nibble: byte 0x2F gives "%2F".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

Result<std::string> build_signal_url(const std::string& server_url, const std::string& token) {
    const auto invalid = [&] {
        return kovala_framework::fail("invalid room server address \"" + server_url + "\"");
    };
    const auto separator = server_url.find("://");
    if (separator == std::string::npos) return invalid();
    const std::string scheme = lower(server_url.substr(0, separator));
    const auto mapping = std::find_if(kSchemes.begin(), kSchemes.end(),
                                      [&](const SchemeMapping& m) { return scheme == m.given; });
    if (mapping == kSchemes.end()) return invalid();

    std::string rest = server_url.substr(separator + 3);
    // The fragment is cut first, so a '?' inside it isn't taken for the start of the query.
    std::string fragmentless = rest.substr(0, rest.find('#'));
    std::string query;
    if (const auto q = fragmentless.find('?'); q != std::string::npos) {
        query = fragmentless.substr(q + 1);
        fragmentless.resize(q);
    }
    // The authority runs up to the first '/', so user info and port stay in it unchanged; it must
    // be non-empty, free of whitespace, and not start with ':' or '@'.
    const auto slash = fragmentless.find('/');
    const std::string authority = fragmentless.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : fragmentless.substr(slash);
    if (authority.empty() || authority.find_first_of(" \t\r\n") != std::string::npos ||
        authority.front() == ':' || authority.front() == '@') {
        return invalid();
    }
    while (!path.empty() && path.back() == '/') path.pop_back();

    std::string url = std::string(mapping->socket) + "://" + authority + path + "/rtc?";
    if (!query.empty()) url += query + "&";
    url += "access_token=" + percent_encode(token);
    url += "&auto_subscribe=1";
    url += std::string("&sdk=") + kSdkName;
    url += std::string("&version=") + kSdkVersion;
    url += "&protocol=" + std::to_string(kProtocolVersion);
    return url;
}

// Only a lower-case ws or wss prefix is swapped, which is what build_signal_url emits; any other
// text is returned unchanged.
std::string handshake_url(const std::string& signal_url) {
    if (signal_url.rfind("wss://", 0) == 0) return "https://" + signal_url.substr(6);
    if (signal_url.rfind("ws://", 0) == 0) return "http://" + signal_url.substr(5);
    return signal_url;
}

}  // namespace kovala_desktop_lib::room::livekit
