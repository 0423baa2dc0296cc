// A join that another thread gives up ends without waiting out the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "room/livekit/livekit_room.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

// Accepts TCP connections (the kernel does) and never answers the WebSocket handshake.
class SilentServer {
  public:
    SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        url_ = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer() { close(fd_); }
    const std::string& url() const { return url_; }
    // True once a client's connection waits to be accepted.
    bool wait_for_client() const {
        pollfd readable{fd_, POLLIN, 0};
        return poll(&readable, 1, 20000) == 1;
    }

  private:
    int fd_;
    std::string url_;
};

TEST(JoinCancel, GivesUpAJoinInProgressOrOneNotBegunYet) {
    SilentServer server;
    LiveKitConnector connector;  // the real join limit: 15 s
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "cancelled before the join" : "cancelled during the join");
        JoinCancel cancel;
        if (before) cancel.cancel();
        const auto started = std::chrono::steady_clock::now();
        auto joining = std::async(std::launch::async,
                                  [&] { return connector.connect(server.url(), "t", {}, cancel); });
        if (!before) {
            ASSERT_TRUE(server.wait_for_client());
            cancel.cancel();
        }
        const auto joined = joining.get();
        ASSERT_FALSE(joined.ok());
        EXPECT_EQ("the join was given up", joined.error());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
