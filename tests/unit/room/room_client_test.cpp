#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "room/livekit/livekit_room.h"
#include "support/loopback_port.h"
#include "support/process_counts.h"
#include "support/wait_until.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using kovala_test::RefusingPort;
using kovala_test::thread_count;
using kovala_test::wait_until;

TEST(RoomClient, FailedJoinsGiveDisplayTextsAndLeaveNoThreadBehind) {
    RefusingPort refusing;
    LiveKitConnector connector;
    // One join first, so threads the libraries keep for the process are already there.
    (void)connector.connect("ws://127.0.0.1:" + std::to_string(refusing.port()), "t", {});
    const std::size_t threads_before = thread_count();

    struct Case {
        std::string url;
        std::string text;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:" + std::to_string(refusing.port()), "could not reach the room server: "},
        {"gopher://127.0.0.1", "invalid room server address \"gopher://127.0.0.1\""},
    };
    for (const auto& c : cases) {
        auto joined = connector.connect(c.url, "token", {});
        ASSERT_FALSE(joined.ok()) << c.url;
        EXPECT_EQ(0u, joined.error().rfind(c.text, 0)) << joined.error();
    }
    // A failed join's threads end a moment after it answers; a leak never does. The limit is
    // generous for a loaded machine and slow sanitizer builds.
    EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_before; }))
        << thread_count() << " threads, " << threads_before << " before";
}

TEST(RoomClient, JoinGivesUpWhenTheServerNeverAnswers) {
    // Accepts the TCP connection but never answers the WebSocket handshake.
    const kovala_test::SilentServer server;
    SessionLimits limits;
    limits.join = std::chrono::milliseconds(300);
    LiveKitConnector connector(limits);
    auto joined = connector.connect(server.url(), "token", {});
    ASSERT_FALSE(joined.ok());
    // The session's own limit ended the join: the caller's longer wait has another text.
    EXPECT_EQ("could not reach the room server within 1 s", joined.error());
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
