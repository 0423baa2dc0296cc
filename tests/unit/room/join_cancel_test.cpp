// A join that another thread gives up ends without waiting out the server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "room/livekit/livekit_room.h"
#include "support/loopback_port.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using kovala_test::SilentServer;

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
