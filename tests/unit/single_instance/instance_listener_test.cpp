/*
 * Tests InstanceListener, which accepts connections on a Unix socket and passes each received
 * message to a callback, and hand_over, the client side that sends one. Serving runs serve() on
 * its own thread, collects messages under a mutex and lets a test block until a given count has
 * arrived; its destructor stops the listener and requires serve() to return. The tests check the
 * socket's mode, that stalled or idle clients do not hold up a hand-over, and that slow, oversized
 * and surplus clients are closed while later starts still get through.
 */
#include "framework/plugins/single_instance/instance_listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/plugins/single_instance/instance_socket.h"
#include "support/answered.h"
#include "unit/single_instance/temp_directory.h"

namespace kovala_framework {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDirectory;

// One bound for every wait here, long enough that only a hung listener reaches it.
constexpr auto kGenerous = 30s;

// Opens a blocking client connection. A failed connect is recorded as a test failure, but the
// descriptor is still returned so the test carries on.
FileDescriptor connect_to(const std::string& path) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = local_address(path);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
        0) {
        ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    return socket;
}

// Waits until the listener closes its end: a read that ends (or fails), never data.
testing::AssertionResult closed_by_listener(int socket) {
    // SO_RCVTIMEO bounds the recv, so a listener that never closes shows up as EAGAIN after
    // kGenerous instead of hanging the test.
    timeval limit{static_cast<time_t>(kGenerous.count()), 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    const ssize_t n = ::recv(socket, &byte, 1, 0);
    // A clean end of stream and a reset both count as the listener having closed.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return testing::AssertionSuccess();
    if (n > 0) return testing::AssertionFailure() << "the listener sent data to a client";
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return testing::AssertionFailure()
               << "the listener did not close a client's connection within " << kGenerous.count()
               << " s";
    }
    return testing::AssertionFailure() << "recv: " << std::strerror(errno);
}

// A listener serving on its own thread and the messages it handed on.
class Serving {
  public:
    Serving(const std::string& path, ListenerLimits limits) {
        auto listening = InstanceListener::listen(path, limits);
        // A failed listen throws its error text, ending the test before any thread starts.
        if (!listening) throw std::runtime_error(listening.error());
        listener_ = std::move(listening.value());
        served_ = serving_.get_future();
        // The thread uses this, so the object must outlive it; the destructor ensures that by
        // joining.
        thread_ = std::thread([this] {
            listener_->serve([this](std::string message) {
                std::lock_guard lock(mutex_);
                messages_.push_back(std::move(message));
                // A waiter registered by wait_for has its promise set exactly once and the slot
                // cleared, so set_value is never called twice.
                if (waiting_ && messages_.size() >= waiting_->first) {
                    waiting_->second.set_value();
                    waiting_.reset();
                }
            });
            // Set only once serve() has returned; the destructor waits on this.
            serving_.set_value();
        });
    }
    ~Serving() {
        // stop() runs on another thread than serve() and must make serve() return.
        listener_->stop();
        // The thread uses this object: if serve() does not return, nothing can go on safely.
        const auto ended =
            kovala_test::answered(served_, "the listener's serve() after stop()", kGenerous);
        if (!ended) {
            std::fprintf(stderr, "%s\n", ended.message());
            // Aborts instead of joining: join would hang, and returning would destroy members the
            // thread still uses.
            std::abort();
        }
        thread_.join();
    }
    // Succeeds once `count` messages arrived within the generous limit.
    testing::AssertionResult wait_for(std::size_t count) {
        // The count is checked and the waiter registered under one lock, so a message arriving in
        // between cannot be missed.
        std::future<void> done;
        {
            std::lock_guard lock(mutex_);
            if (messages_.size() >= count) return testing::AssertionSuccess();
            // A single slot: callers wait for one count at a time.
            waiting_.emplace(count, std::promise<void>());
            done = waiting_->second.get_future();
        }
        return kovala_test::answered(
            done, "the listener (hand-over message " + std::to_string(count) + ")", kGenerous);
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::unique_ptr<InstanceListener> listener_;
    std::promise<void> serving_;
    std::future<void> served_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
    // The awaited count and the promise to set when messages_ reaches it; empty when no one waits.
    std::optional<std::pair<std::size_t, std::promise<void>>> waiting_;
};

TEST(InstanceListener, SocketIsOwnerOnlyAndTheUmaskIsLeftAlone) {
    TempDirectory temp;
    // A zero umask adds no protection of its own, so a 0600 socket shows that listen sets the mode
    // itself.
    const mode_t before = ::umask(0);  // the most permissive mask
    auto listener = InstanceListener::listen(temp.path() + "/app.instance");
    // Restores the old mask and returns the one that was in force during listen.
    const mode_t during = ::umask(before);
    ASSERT_TRUE(listener) << listener.error();
    // Still zero means listen left the process umask as it found it.
    EXPECT_EQ(during, 0u);
    struct stat facts {};
    ASSERT_EQ(::lstat((temp.path() + "/app.instance").c_str(), &facts), 0);
    EXPECT_TRUE(S_ISSOCK(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST(InstanceListener, HandsOverWhileAnotherClientTricklesOrIdles) {
    TempDirectory temp;
    const std::string path = temp.path() + "/app.instance";
    // Deadlines far beyond the test: the trickler is never dropped while the hand-over runs.
    Serving serving(path, {std::chrono::minutes(10), 1024 * 1024, 32});
    // One client sends nothing and another sends only the start of a message, while the hand-over
    // must still be served.
    FileDescriptor idle = connect_to(path);
    FileDescriptor trickler = connect_to(path);
    ASSERT_TRUE(send_all(trickler.get(), "{"));

    auto handed = hand_over(path, R"({"args":["kovala","--x"],"cwd":"/"})");
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(handed.value(), HandOver::Delivered);
    ASSERT_TRUE(serving.wait_for(1)) << "(the hand-over waited behind a slow client)";
    // Sending again shows the partial client was not dropped to make room for the hand-over.
    ASSERT_TRUE(send_all(trickler.get(), "\"a"));  // the trickler is still connected
    EXPECT_EQ(serving.messages(),
              std::vector<std::string>{R"({"args":["kovala","--x"],"cwd":"/"})"});

    // Each start gives one message, in order.
    ASSERT_TRUE(hand_over(path, "second"));
    ASSERT_TRUE(serving.wait_for(2));
    EXPECT_EQ(serving.messages().back(), "second");
}

TEST(InstanceListener, DropsSlowAndOversizedClientsAndServesTheNext) {
    TempDirectory temp;
    const std::string path = temp.path() + "/app.instance";
    // A 200 ms deadline and a 1000-byte bound, which the 4000-byte message below exceeds.
    Serving serving(path, {200ms, 1000, 32});

    FileDescriptor slow = connect_to(path);
    ASSERT_TRUE(send_all(slow.get(), "{\"args\":"));
    // Blocks until the listener closes the partial client, for at most kGenerous.
    EXPECT_TRUE(closed_by_listener(slow.get())) << "(a slow client outlived its deadline)";

    FileDescriptor large = connect_to(path);
    send_all(large.get(), std::string(4000, 'x'));  // may fail once the listener hangs up
    ::shutdown(large.get(), SHUT_WR);
    EXPECT_TRUE(closed_by_listener(large.get())) << "(an oversized client)";

    // After both drops a normal hand-over is still delivered, and it is the only message recorded.
    ASSERT_TRUE(hand_over(path, "next"));
    ASSERT_TRUE(serving.wait_for(1));
    EXPECT_EQ(serving.messages(), std::vector<std::string>{"next"});
}

TEST(InstanceListener, ManyIdleClientsDoNotShutOutAStart) {
    TempDirectory temp;
    const std::string path = temp.path() + "/app.instance";
    // Room for four clients with a 300 ms deadline, against twelve idle connections.
    Serving serving(path, {300ms, 1024, 4});
    std::vector<FileDescriptor> idle;
    for (int i = 0; i < 12; ++i) idle.push_back(connect_to(path));
    // Idle clients beyond the limit are turned away, the others time out; a start gets through.
    for (auto& client : idle) EXPECT_TRUE(closed_by_listener(client.get())) << "(an idle client)";
    // Once every idle client has been closed, a real start is still accepted.
    ASSERT_TRUE(hand_over(path, "start"));
    ASSERT_TRUE(serving.wait_for(1));
}

}  // namespace
}  // namespace kovala_framework
