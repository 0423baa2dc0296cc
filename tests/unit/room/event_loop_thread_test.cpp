#include "room/livekit/event_loop_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "support/answered.h"
#include "support/wait_until.h"

namespace kovala_desktop_lib::room::livekit {
namespace {

using namespace std::chrono_literals;
using kovala_test::answered;

TEST(EventLoopThread, RunsPostsFromManyThreadsOneAtATimeOnItsOwnThread) {
    EventLoopThread loop;
    int counter = 0;  // touched only on the loop thread, so no lock
    std::atomic<int> off_thread{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                loop.post([&] {
                    if (!loop.on_loop_thread()) ++off_thread;
                    ++counter;
                });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    std::promise<int> total;
    loop.post([&] { total.set_value(counter); });
    auto counted = total.get_future();
    ASSERT_TRUE(answered(counted, "the loop thread counting the posts"));
    EXPECT_EQ(1000, counted.get());
    EXPECT_EQ(0, off_thread.load());
    EXPECT_FALSE(loop.on_loop_thread());
}

TEST(EventLoopThread, TimersFireUnlessTheirSourceIsDestroyedFirst) {
    EventLoopThread loop;
    int fired = 0;  // these two are touched only on the loop thread
    int ticks = 0;
    std::promise<std::pair<int, int>> seen;
    SourcePtr cancelled;
    SourcePtr kept;
    SourcePtr repeating;
    SourcePtr finisher;
    // Timers are told apart by order, not by the clock: one armed no later than another, with
    // no longer a delay, fires first however late the loop gets to them. So when the finisher
    // fires, every timer below that could still fire has done so.
    loop.post([&] {
        cancelled = loop.schedule(20ms, [&] { fired += 100; });
        kept = loop.schedule(20ms, [&] { fired += 1; });
        repeating = loop.repeat(1ms, [&] {
            if (++ticks < 3) return;
            repeating.reset();  // a repeating timer may stop itself
            finisher = loop.schedule(20ms, [&] { seen.set_value({fired, ticks}); });
        });
        cancelled.reset();
    });
    auto fired_and_ticks = seen.get_future();
    const bool finished = answered(fired_and_ticks, "the finishing timer");
    std::promise<void> cleared;
    loop.post([&] {
        repeating.reset();
        kept.reset();
        finisher.reset();
        cleared.set_value();
    });
    EXPECT_TRUE(answered(cleared.get_future(), "the loop thread clearing the timers"));
    ASSERT_TRUE(finished);
    EXPECT_EQ(std::pair(1, 3), fired_and_ticks.get());
}

TEST(EventLoopThread, StopDropsQueuedWorkAndReleasesIt) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        EventLoopThread loop;
        std::promise<void> blocked;
        std::promise<void> release;
        auto release_future = release.get_future();
        loop.post([&] {
            blocked.set_value();
            release_future.wait();
        });
        ASSERT_TRUE(answered(blocked.get_future(), "the loop thread taking the blocking task"));
        loop.post([token = std::move(token)] { ADD_FAILURE() << "ran after stop"; });
        std::promise<void> stopped;
        std::thread stopper([&] {
            loop.stop();
            stopped.set_value();
        });
        // The blocked task may end only once the stop has begun, or the queued one would run.
        EXPECT_TRUE(kovala_test::wait_until([&] { return loop.stopping(); }))
            << "the stop never began";
        release.set_value();
        EXPECT_TRUE(answered(stopped.get_future(), "the stop, joining the loop thread"));
        stopper.join();
        loop.stop();  // a second stop is harmless
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kovala_desktop_lib::room::livekit
