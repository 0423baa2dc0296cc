/*
 * Tests build_signal_url, which turns a room server address and token into the WebSocket URL
 * ending in /rtc with the join query appended, and handshake_url, which gives that URL's HTTP
 * form. Addresses that cannot be opened are refused with a text quoting them.
 */
#include "room/livekit/signal_url.h"

#include <gtest/gtest.h>

#include <string>

namespace kovala_desktop_lib::room::livekit {
namespace {

// The client reports the app's own version.
const std::string kJoinQuery = std::string("access_token=tok&auto_subscribe=1&sdk=cpp&version=") +
                               KOVALA_VERSION + "&protocol=12";

TEST(SignalUrl, MapsEverySchemeToTheSocketFormAndAppendsRtc) {
    struct Case {
        const char* given;
        std::string want;
    };
    // http maps to ws and https to wss, whatever the scheme's case; a trailing slash run is
    // dropped before /rtc; an existing query is kept ahead of the join query and a fragment is
    // dropped; bracketed IPv6 hosts pass through.
    const Case cases[] = {
        {"ws://127.0.0.1:7880", std::string("ws://127.0.0.1:7880/rtc?") + kJoinQuery},
        {"wss://room.example", std::string("wss://room.example/rtc?") + kJoinQuery},
        {"http://room.example/", std::string("ws://room.example/rtc?") + kJoinQuery},
        {"HTTPS://room.example/base//", std::string("wss://room.example/base/rtc?") + kJoinQuery},
        {"https://room.example/base?region=eu#x",
         std::string("wss://room.example/base/rtc?region=eu&") + kJoinQuery},
        {"ws://[::1]:7880", std::string("ws://[::1]:7880/rtc?") + kJoinQuery},
    };
    for (const auto& c : cases) {
        auto url = build_signal_url(c.given, "tok");
        ASSERT_TRUE(url.ok()) << c.given << ": " << url.error();
        EXPECT_EQ(c.want, url.value()) << c.given;
    }
}

TEST(SignalUrl, EncodesTheTokenForTheQuery) {
    // Unreserved characters . - _ ~ stay as they are; + / = & and space are percent-encoded.
    auto url = build_signal_url("ws://h", "a.b-c_d~e+f/g=h&i j");
    ASSERT_TRUE(url.ok());
    EXPECT_NE(std::string::npos, url.value().find("access_token=a.b-c_d~e%2Bf%2Fg%3Dh%26i%20j&"));
}

TEST(SignalUrl, RefusesAddressesItCannotOpen) {
    // Refused are an empty text, a missing scheme, an unknown scheme, a missing or empty host, and
    // a host with a space.
    for (const char* bad : {"", "room.example", "ftp://room.example", "ws://", "ws:///rtc",
                            "http://:7880", "ws://bad host"}) {
        auto url = build_signal_url(bad, "tok");
        ASSERT_FALSE(url.ok()) << bad;
        EXPECT_EQ(std::string("invalid room server address \"") + bad + "\"", url.error());
    }
}

TEST(SignalUrl, HandshakeUsesTheHttpForm) {
    // Only the scheme changes; path and query stay as given.
    EXPECT_EQ("http://h/rtc?x", handshake_url("ws://h/rtc?x"));
    EXPECT_EQ("https://h/rtc?x", handshake_url("wss://h/rtc?x"));
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
