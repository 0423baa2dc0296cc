// A join that another thread gives up ends without waiting out the server, and still says
// goodbye to a server that took it.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "room/livekit/livekit_room.h"
#include "room/livekit/signal_messages.h"
#include "support/answered.h"
#include "support/loopback_port.h"
#include "support/process_counts.h"
#include "support/wait_until.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using kovala_test::answered;
using kovala_test::count_entries;
using kovala_test::SilentServer;
using kovala_test::wait_until;

// A join on a thread of its own that holds all it uses, so a join that never ends fails the
// test by name instead of holding the test's end.
std::future<Result<Connection>> join_on_own_thread(SessionLimits limits, std::string url,
                                                   std::shared_ptr<JoinCancel> cancel) {
    std::packaged_task<Result<Connection>()> join([limits, url = std::move(url), cancel] {
        return LiveKitConnector(limits).connect(url, "t", {}, *cancel);
    });
    auto answer = join.get_future();
    std::thread(std::move(join)).detach();
    return answer;
}

// A listener whose backlog is full: the kernel answers no further connection attempt, so a
// client's TCP connect waits as it would for a server behind a black hole.
class UnansweredConnects : public kovala_test::LoopbackPort {
  public:
    UnansweredConnects() : LoopbackPort(true), filler_(socket(AF_INET, SOCK_STREAM, 0)) {
        listen(fd(), 0);  // room for one waiting connection: the filler's
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port()));
        connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~UnansweredConnects() { close(filler_); }
    UnansweredConnects(const UnansweredConnects&) = delete;
    UnansweredConnects& operator=(const UnansweredConnects&) = delete;

    // How many connects to this port wait for the server's answer (/proc/net/tcp: state 02,
    // SYN_SENT).
    std::size_t connects_waiting() const {
        char port_hex[8];
        std::snprintf(port_hex, sizeof port_hex, ":%04X", port());
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the header
        std::size_t waiting = 0;
        std::string slot, local, remote, state;
        while (table >> slot >> local >> remote >> state) {
            waiting += remote.ends_with(port_hex) && state == "02";
            std::getline(table, line);
        }
        return waiting;
    }

  private:
    int filler_;
};

// The server end of one client connection, speaking just enough WebSocket for the test.
class ServerEnd {
  public:
    explicit ServerEnd(int fd) : fd_(fd) {}
    ~ServerEnd() {
        if (fd_ >= 0) close(fd_);
    }
    ServerEnd(const ServerEnd&) = delete;
    ServerEnd& operator=(const ServerEnd&) = delete;

    // The client's handshake request, once it is all in.
    std::optional<std::string> read_handshake() {
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            if (!read_more()) return std::nullopt;
        }
        return std::exchange(buffer_, std::string());
    }

    // Takes the join: the handshake's answer, then a join response.
    void accept_join(const std::string& handshake) {
        const std::string key_header = "Sec-WebSocket-Key: ";
        const auto key_at = handshake.find(key_header) + key_header.size();
        const std::string key = handshake.substr(key_at, handshake.find("\r\n", key_at) - key_at) +
                                "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        guint8 digest[20];
        gsize digest_size = sizeof digest;
        GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
        g_checksum_update(sha1, reinterpret_cast<const guchar*>(key.data()),
                          static_cast<gssize>(key.size()));
        g_checksum_get_digest(sha1, digest, &digest_size);
        g_checksum_free(sha1);
        const std::unique_ptr<gchar, decltype(&g_free)> accept(g_base64_encode(digest, 20), g_free);
        write_all(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                  accept.get() + "\r\n\r\n");
        ::livekit::SignalResponse join;
        join.mutable_join()->mutable_participant()->set_sid("PA_test");
        write_frame(0x2, join.SerializeAsString());
    }

    // The client's next frame as (opcode, payload); nothing once the connection has ended.
    std::optional<std::pair<int, std::string>> read_frame() {
        if (!want(2)) return std::nullopt;
        const int opcode = buffer_[0] & 0x0f;
        std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
        std::size_t header = 2;
        if (length >= 126) {
            const std::size_t bytes = length == 126 ? 2 : 8;
            if (!want(2 + bytes)) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                length = (length << 8) | static_cast<unsigned char>(buffer_[2 + i]);
            }
            header += bytes;
        }
        if (!want(header + 4 + length)) return std::nullopt;  // client frames are masked
        std::string payload = buffer_.substr(header + 4, length);
        for (std::size_t i = 0; i < length; ++i) payload[i] ^= buffer_[header + i % 4];
        buffer_.erase(0, header + 4 + length);
        return std::pair{opcode, payload};
    }

    // The server's side of the closing handshake: it ends the connection.
    void end() { shutdown(fd_, SHUT_RDWR); }

    // The client has begun a TLS handshake: its hello (a handshake record, 0x16) is in.
    bool tls_hello_in() const {
        char first = 0;
        return fd_ >= 0 && recv(fd_, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && first == 0x16;
    }

    void write_frame(int opcode, const std::string& payload) {
        std::string frame(1, static_cast<char>(0x80 | opcode));
        if (payload.size() < 126) {
            frame += static_cast<char>(payload.size());
        } else {
            frame += static_cast<char>(126);
            frame += static_cast<char>(payload.size() >> 8);
            frame += static_cast<char>(payload.size() & 0xff);
        }
        write_all(frame + payload);
    }

  private:
    bool want(std::size_t size) {
        while (buffer_.size() < size) {
            if (!read_more()) return false;
        }
        return true;
    }
    bool read_more() {
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, 60000) != 1) return false;
        char chunk[4096];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    void write_all(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t wrote = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;  // the client has gone; what it sent tells the test
            sent += static_cast<std::size_t>(wrote);
        }
    }

    int fd_;
    std::string buffer_;
};

TEST(JoinCancel, GivesUpAJoinInProgressOrOneNotBegunYet) {
    SilentServer server;
    // A join limit the test never sees end: a cancel that did not cut the wait short is named
    // instead of failing with the limit's text.
    SessionLimits limits;
    limits.join = std::chrono::hours(24);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "cancelled before the join" : "cancelled during the join");
        auto cancel = std::make_shared<JoinCancel>();
        if (before) cancel->cancel();
        auto joining = join_on_own_thread(limits, server.url(), cancel);
        if (!before) {
            ASSERT_TRUE(server.wait_for_client());
            cancel->cancel();
        }
        ASSERT_TRUE(answered(joining, "the given-up join"));
        const auto joined = joining.get();
        ASSERT_FALSE(joined.ok());
        EXPECT_EQ("the join was given up", joined.error());
    }
}

TEST(JoinCancel, AJoinGivenUpBeforeItsRequestWentOutEndsAtOnceAndLeavesNothing) {
    // Limits the test never sees end: only dropping the attempt at once ends the join. Before
    // its handshake request is out, no server can have taken the join, so there is nothing to
    // wait for.
    SessionLimits limits;
    limits.join = std::chrono::hours(24);
    limits.close = std::chrono::hours(24);
    const auto give_up_once = [&](const std::string& url, const std::function<bool()>& at_door) {
        auto cancel = std::make_shared<JoinCancel>();
        auto joining = join_on_own_thread(limits, url, cancel);
        ASSERT_TRUE(wait_until(at_door)) << "the join never reached the server's door";
        cancel->cancel();
        ASSERT_TRUE(answered(joining, "the join given up before its request went out"));
        const auto joined = joining.get();
        ASSERT_FALSE(joined.ok());
        EXPECT_EQ("the join was given up", joined.error());
    };
    // Each case runs twice; the second join leaves no descriptor behind (the first makes what
    // the libraries keep for the process, the TLS backend among them).
    const auto descriptors_at_most = [](std::size_t before) {
        return wait_until([&] { return count_entries("/proc/self/fd") <= before; });
    };
    {
        SCOPED_TRACE("TCP connect unanswered");
        const UnansweredConnects black_hole;
        std::size_t descriptors = 0;
        for (int run = 0; run < 2; ++run) {
            const std::size_t waiting = black_hole.connects_waiting();
            give_up_once(black_hole.url(), [&] { return black_hole.connects_waiting() > waiting; });
            if (run == 0) descriptors = count_entries("/proc/self/fd");
        }
        EXPECT_TRUE(descriptors_at_most(descriptors))
            << count_entries("/proc/self/fd") << " descriptors, " << descriptors << " before";
    }
    {
        SCOPED_TRACE("TLS handshake unanswered");
        const SilentServer server;
        std::size_t descriptors = 0;
        for (int run = 0; run < 2; ++run) {
            std::optional<ServerEnd> client;
            give_up_once("wss://127.0.0.1:" + std::to_string(server.port()), [&] {
                if (!client) client.emplace(server.accept_client());
                return client->tls_hello_in();
            });
            client.reset();
            if (run == 0) descriptors = count_entries("/proc/self/fd");
        }
        EXPECT_TRUE(descriptors_at_most(descriptors))
            << count_entries("/proc/self/fd") << " descriptors, " << descriptors << " before";
    }
}

TEST(JoinCancel, ALeaveDuringTheHandshakeReachesAServerThatTookTheJoin) {
    SilentServer server;
    EventLoopThread loop;
    SessionLimits limits;
    limits.close = std::chrono::hours(24);  // only the server's answer may end the leave
    std::shared_ptr<RoomSession> session;
    // The session lives on the loop thread, and goes there, however the test ends.
    struct DropOnLoop {
        EventLoopThread& loop;
        std::shared_ptr<RoomSession>& session;
        ~DropOnLoop() {
            std::promise<void> dropped;
            loop.post([&] {
                session.reset();
                dropped.set_value();
            });
            EXPECT_TRUE(answered(dropped.get_future(), "the loop thread dropping the session"));
        }
    } drop_on_loop{loop, session};
    loop.post([&] {
        session = std::make_shared<RoomSession>(loop, limits);
        session->connect(server.url() + "/rtc?access_token=t", [](Result<void>) {});
    });
    ServerEnd client(server.accept_client());
    const auto handshake = client.read_handshake();
    ASSERT_TRUE(handshake);

    // The leave comes while the server's answer to the handshake is still on its way.
    std::promise<void> left;
    std::promise<void> leaving;
    loop.post([&] {
        session->leave([&] { left.set_value(); });
        leaving.set_value();
    });
    ASSERT_TRUE(answered(leaving.get_future(), "the loop thread taking the leave"));
    client.accept_join(*handshake);

    std::optional<std::pair<int, std::string>> frame;
    ::livekit::SignalRequest request;
    while ((frame = client.read_frame()) && frame->first == 0x2 &&
           request.ParseFromString(frame->second) && !request.has_leave()) {
    }
    ASSERT_TRUE(frame) << "the connection ended without a leave";
    EXPECT_TRUE(request.has_leave());
    // Then the closing handshake, which the server answers.
    while ((frame = client.read_frame()) && frame->first != 0x8) {
    }
    ASSERT_TRUE(frame) << "the connection ended without a close";
    client.write_frame(0x8, frame->second.substr(0, 2));
    client.end();
    EXPECT_TRUE(answered(left.get_future(), "the leave after the server's close"));
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
