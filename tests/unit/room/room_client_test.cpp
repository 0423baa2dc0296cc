#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "room/livekit/livekit_room.h"
#include "support/loopback_port.h"
#include "support/wait_until.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using kovala_test::RefusingPort;
using kovala_test::wait_until;

// Threads of this process outside GLib's shared worker pool. The pool's workers ("pool-...")
// come with a join's socket work and end on the pool's own schedule, so a count that took them
// in could hide a leaked thread once they have gone.
std::size_t threads_outside_pools() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::string name;
            std::getline(std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm"),
                         name);
            count += !name.starts_with("pool-");
        }
        closedir(tasks);
    }
    return count;
}

TEST(RoomClient, FailedJoinsGiveDisplayTextsAndLeaveNoThreadBehind) {
    RefusingPort refusing;
    LiveKitConnector connector;
    // One join first, so threads the libraries keep for the process are already there.
    (void)connector.connect("ws://127.0.0.1:" + std::to_string(refusing.port()), "t", {});
    const std::size_t threads_before = threads_outside_pools();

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
    EXPECT_TRUE(wait_until([&] { return threads_outside_pools() <= threads_before; }))
        << threads_outside_pools() << " threads outside pools, " << threads_before << " before";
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
