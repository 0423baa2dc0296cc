#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "room/livekit/livekit_room.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Polls `condition` until it holds or 60 s have passed.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A loopback port that refuses connections: bound, never listened on.
class RefusingPort {
  public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

TEST(RoomClient, FailedJoinsGiveDisplayTextsAndLeaveNoThreadBehind) {
    RefusingPort refusing;
    LiveKitConnector connector;
    // One join first, so threads the libraries keep for the process are already there.
    (void)connector.connect("ws://127.0.0.1:" + std::to_string(refusing.port()), "t", {});
    const int threads_before = thread_count();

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
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }))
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
