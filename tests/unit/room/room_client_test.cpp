#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 4));
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

    SessionLimits limits;
    limits.join = std::chrono::milliseconds(300);
    LiveKitConnector connector(limits);
    auto joined =
        connector.connect("ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "token", {});
    close(listener);
    ASSERT_FALSE(joined.ok());
    // The session's own limit ended the join: the caller's longer wait has another text.
    EXPECT_EQ("could not reach the room server within 1 s", joined.error());
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
