// The start/stop state machine of screen sharing, with a fake room client and fake capture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "screen/capture_loop.h"
#include "screen/product_wiring.h"
#include "screen/publish_commands.h"
#include "screen_fakes.h"
#include "support/answered.h"
#include "support/process_counts.h"

namespace {

using kovala_desktop_lib::screen::DisplayBounds;
using kovala_desktop_lib::screen::kOvertaken;
using kovala_desktop_lib::screen::ScreenState;
using kovala_desktop_lib::screen::start_screen_publish;
using kovala_desktop_lib::screen::StartTurn;
using kovala_desktop_lib::screen::stop_screen_publish;
using kovala_desktop_lib::screen::stop_turn;
using kovala_desktop_lib::screen::StopTurn;
using kovala_desktop_lib::screen::share::kNoFrames;
using kovala_desktop_lib::screen::share::ShareDeps;
using kovala_test::answered;
using kovala_test::display;
using kovala_test::FakeConnector;
using kovala_test::FakeDisplays;
using kovala_test::FakeScreen;
using kovala_test::wait_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kCaptureFailedLine = "[kovala] failed to create desktop capturer\n";
const char* const kStoppedLine = "[kovala] screen capture stopped\n";

class ShareTest : public ::testing::Test {
  protected:
    ShareTest() {
        deps.connector = &connector;
        deps.capture.displays = displays;
        deps.capture.make_capturer = kovala_test::capturer_maker(screen);
        deps.first_frame_wait = std::chrono::seconds(20);
    }
    ~ShareTest() override {
        // Every capture thread must be gone before the fakes it uses.
        static_cast<void>(stop_screen_publish(state));
        EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 0; }));
    }

    kovala_framework::CommandResult start(const std::string& url) {
        return start_screen_publish(deps, url, "token-" + url, state);
    }
    bool running() {
        std::lock_guard lock(state.sharing->lock);
        return state.sharing->active.has_value();
    }
    std::optional<DisplayBounds> rectangle() {
        std::lock_guard lock(state.shared_display->lock);
        return state.shared_display->bounds;
    }
    std::vector<std::string> log() { return connector.log.events(); }

    ScreenState state;
    FakeConnector connector{state.shared_display};
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<FakeDisplays> displays =
        std::make_shared<FakeDisplays>(std::vector{display(0, 0, 64, 48)});
    ShareDeps deps;
};

TEST_F(ShareTest, StopWithNoShareClearsTheRectangleAndDoesNothingElse) {
    state.shared_display->bounds = DisplayBounds{1, 2, 3, 4};
    const auto result = stop_screen_publish(state);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.value().is_null());
    EXPECT_FALSE(rectangle());
    EXPECT_TRUE(log().empty());
}

TEST_F(ShareTest, StartPublishesTheScreenTrackAfterTheFirstFrame) {
    std::vector<kovala_test::PublishRecord> published;
    // Shared with the sink, which the capture thread may still call after a failed assertion.
    auto frames = std::make_shared<std::atomic<int>>(0);
    connector.on_publish = [&](const kovala_test::PublishRecord& record,
                               std::shared_ptr<kovala_desktop_lib::room::LocalVideoTrack> track) {
        published.push_back(record);
        track->source()->set_sink(
            [frames](const kovala_desktop_lib::room::VideoFrame&) { ++*frames; });
    };
    // Failed and empty grabs come first; the share waits for a real frame.
    screen->script = {FakeScreen::Step::Temporary, FakeScreen::Step::Empty,
                      FakeScreen::Step::Permanent};

    const auto result = start("wss://a");
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_TRUE(result.value().is_null());
    EXPECT_TRUE(running());
    EXPECT_EQ(rectangle(), (DisplayBounds{0, 0, 64, 48}));
    EXPECT_THAT(log(), ElementsAre("join wss://a", "publish wss://a"));
    EXPECT_GE(screen->requests.load(), 4);

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].track_name, "screen");
    EXPECT_EQ(published[0].resolution.width, 1920u);
    EXPECT_EQ(published[0].resolution.height, 1080u);
    EXPECT_TRUE(published[0].screencast);
    EXPECT_EQ(published[0].options.video_codec, kovala_desktop_lib::room::VideoCodec::VP8);
    EXPECT_EQ(published[0].options.source, kovala_desktop_lib::room::TrackSource::ScreenShare);
    // Frames keep flowing into the published track's source.
    EXPECT_TRUE(wait_until([&] { return *frames >= 3; }));
    {
        std::lock_guard lock(screen->mutex);
        ASSERT_EQ(screen->options_seen.size(), 1u);
        EXPECT_TRUE(screen->options_seen[0].draw_cursor);
        EXPECT_FALSE(screen->options_seen[0].allow_picker);  // one display
    }

    testing::internal::CaptureStderr();
    EXPECT_TRUE(stop_screen_publish(state).ok());
    EXPECT_FALSE(running());
    EXPECT_FALSE(rectangle());
    EXPECT_THAT(log(), ElementsAre("join wss://a", "publish wss://a", "close wss://a"));
    EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 0; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStoppedLine);
}

TEST_F(ShareTest, StartStopsTheRunningShareBeforeJoiningAndAFailedJoinLeavesNone) {
    ASSERT_TRUE(start("wss://a").ok());
    ASSERT_TRUE(rectangle());
    ASSERT_TRUE(start("wss://b").ok());
    EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 1; }));
    // The rectangle was cleared after the old room closed and before the new join.
    EXPECT_THAT(log(), ElementsAre("join wss://a", "publish wss://a", "close wss://a",
                                   "join wss://b", "publish wss://b"));

    connector.join_error = "server unreachable";
    const auto failed = start("wss://c");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error_text(), "LiveKit connect failed: server unreachable");
    EXPECT_FALSE(running());
    EXPECT_FALSE(rectangle());
    EXPECT_EQ(log().back(), "join wss://c");
    EXPECT_EQ(log()[log().size() - 2], "close wss://b");
    EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 0; }));
}

TEST_F(ShareTest, WithoutACapturerTheStartFailsAtOnce) {
    screen->can_make_capturer = false;
    // A first-frame wait the test never sees end: a start that waits for frames is named.
    deps.first_frame_wait = std::chrono::hours(24);
    testing::internal::CaptureStderr();
    auto starting = std::async(std::launch::async, [&] { return start("wss://a"); });
    const auto ended = answered(starting, "the start without a capturer");
    const std::string err = testing::internal::GetCapturedStderr();
    if (!ended) static_cast<void>(stop_screen_publish(state));  // ends the wait, and the test
    ASSERT_TRUE(ended);
    const auto result = starting.get();

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), kNoFrames);
    EXPECT_EQ(result.error_text(),
              "No screen frames \xE2\x80\x94 enable Screen Recording for Kovala in System "
              "Settings \xE2\x86\x92 Privacy & Security, then restart the app.");
    EXPECT_EQ(err, kCaptureFailedLine);
    EXPECT_THAT(log(), ElementsAre("join wss://a", "close wss://a"));
    EXPECT_FALSE(running());
}

TEST_F(ShareTest, NoFrameWithinTheWaitStopsTheThreadAndClosesTheRoom) {
    screen->script.assign(1000, FakeScreen::Step::Temporary);
    deps.first_frame_wait = std::chrono::milliseconds(300);
    testing::internal::CaptureStderr();
    const auto result = start("wss://a");
    EXPECT_EQ(result.error_text(), kNoFrames);
    EXPECT_THAT(log(), ElementsAre("join wss://a", "close wss://a"));
    EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 0; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStoppedLine);
    EXPECT_FALSE(rectangle());
}

TEST_F(ShareTest, PublishFailureKeepsTheFirstFramesRectangle) {
    connector.publish_error = "track refused";
    const auto result = start("wss://a");
    EXPECT_EQ(result.error_text(), "Publish failed: track refused");
    EXPECT_FALSE(running());
    EXPECT_EQ(rectangle(), (DisplayBounds{0, 0, 64, 48}));
    EXPECT_THAT(log(), ElementsAre("join wss://a", "publish wss://a", "close wss://a"));
    EXPECT_TRUE(wait_until([&] { return screen->capturers_alive == 0; }));
}

TEST_F(ShareTest, TwoStartsAtOnceLeaveTheLastOneRunning) {
    connector.hold();
    auto first = std::async(std::launch::async, [&] { return start("wss://a"); });
    auto second = std::async(std::launch::async, [&] { return start("wss://b"); });
    ASSERT_TRUE(connector.wait_for_waiting_joins(2));
    connector.release();
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());

    EXPECT_TRUE(running());
    // The displaced share got neither a stop message nor a close, yet its thread has ended,
    // because its stop channel closed, and was joined before the start answered.
    EXPECT_EQ(screen->capturers_alive.load(), 1);
    for (const std::string& event : log()) EXPECT_THAT(event, Not(HasSubstr("close")));
}

TEST_F(ShareTest, StopOvertakesAStartAndAnswersOnlyOnceItHasWoundDown) {
    // The stop is called while the start waits at each of its steps in turn.
    enum class Step { Join, FirstFrame, Publish };
    for (const Step step : {Step::Join, Step::FirstFrame, Step::Publish}) {
        SCOPED_TRACE(static_cast<int>(step));
        const std::string url = "wss://step" + std::to_string(static_cast<int>(step));
        std::optional<StopTurn> stop_turn_taken;
        if (step == Step::Join) connector.hold();
        if (step == Step::FirstFrame) {
            std::lock_guard lock(screen->mutex);
            screen->script.assign(100000, FakeScreen::Step::Temporary);
        }
        if (step == Step::Publish) {
            connector.on_publish = [&](const kovala_test::PublishRecord&,
                                       std::shared_ptr<kovala_desktop_lib::room::LocalVideoTrack>) {
                stop_turn_taken = stop_turn(state);  // the page's stop arrives mid-publish
            };
        }
        testing::internal::CaptureStderr();
        auto starting = std::async(std::launch::async, [&] { return start(url); });
        std::future<kovala_framework::CommandResult> stopping;
        if (step == Step::Join) {
            ASSERT_TRUE(connector.wait_for_waiting_joins(1));
            // The join is given up: the stop answers while the server still holds it.
            stopping = std::async(std::launch::async, [&] { return stop_screen_publish(state); });
        } else if (step == Step::FirstFrame) {
            ASSERT_TRUE(wait_until([&] { return screen->requests > 0; }));
            stopping = std::async(std::launch::async, [&] { return stop_screen_publish(state); });
        } else {
            ASSERT_EQ(starting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            ASSERT_TRUE(stop_turn_taken);
            stopping = std::async(std::launch::async, [&] {
                return kovala_desktop_lib::screen::stop_screen_publish(state,
                                                                       std::move(*stop_turn_taken));
            });
        }
        // A stop that did not cut the held join short is named; releasing it ends the test.
        const bool ended = answered(starting, "the overtaken start");
        if (!ended) connector.release();
        ASSERT_TRUE(ended);
        const auto started = starting.get();
        EXPECT_TRUE(stopping.get().ok());
        // When the stop has answered, nothing of the start is left.
        EXPECT_EQ(screen->capturers_alive.load(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started.error_text(), kOvertaken);
        EXPECT_EQ(started.error_text(), "the screen share was stopped before it started");
        EXPECT_FALSE(running());
        EXPECT_FALSE(rectangle());
        // The room was left once, or never joined.
        const auto events = log();
        EXPECT_EQ(std::count(events.begin(), events.end(), "close " + url),
                  step == Step::Join ? 0 : 1);
        EXPECT_EQ(err, step == Step::Join ? "" : kStoppedLine);

        connector.release();
        connector.on_publish = nullptr;
        std::lock_guard lock(screen->mutex);
        screen->script.clear();
    }
    // A start called after the stop is not touched by it.
    ASSERT_TRUE(start("wss://after").ok());
    EXPECT_TRUE(running());
}

TEST_F(ShareTest, AStopOnlyOvertakesStartsCalledBeforeIt) {
    // The turns are taken in call order; the tasks run later, in any order. Each start's
    // caller lets its turn go once the start has answered.
    const auto run_start = [&](StartTurn turn, const std::string& url) {
        return start_screen_publish(deps, url, "t", state, std::move(turn));
    };
    auto before = kovala_desktop_lib::screen::start_turn(state);
    auto stop = stop_turn(state);
    auto after = kovala_desktop_lib::screen::start_turn(state);
    const auto late = run_start(std::move(after), "wss://late");
    EXPECT_TRUE(late.ok()) << late.error_text();
    const auto overtaken = run_start(std::move(before), "wss://early");
    EXPECT_EQ(overtaken.error_text(), kOvertaken);
    EXPECT_TRUE(kovala_desktop_lib::screen::stop_screen_publish(state, std::move(stop)).ok());
    // The start called after the stop still runs; the overtaken one never joined.
    EXPECT_TRUE(running());
    EXPECT_THAT(log(), ElementsAre("join wss://late", "publish wss://late"));
}

TEST_F(ShareTest, ALostRoomEndsItsShareAndTheNextStartWorks) {
    ASSERT_TRUE(start("wss://a").ok());
    auto room = connector.room("wss://a");
    ASSERT_TRUE(room && room->watched());
    testing::internal::CaptureStderr();
    room->lose();
    room.reset();
    // The share ends on a task of its own: wait for its last step, the rectangle cleared.
    EXPECT_TRUE(wait_until([&] {
        return !running() && screen->capturers_alive == 0 && !rectangle() &&
               log().back() == "close wss://a";
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStoppedLine);

    ASSERT_TRUE(start("wss://b").ok());
    EXPECT_TRUE(running());
    EXPECT_TRUE(stop_screen_publish(state).ok());
    EXPECT_THAT(log(),
                ElementsAre("join wss://a", "publish wss://a", "lost wss://a", "close wss://a",
                            "join wss://b", "publish wss://b", "close wss://b"));
}

TEST_F(ShareTest, PickerIsAllowedWithTwoOrMoreDisplays) {
    deps.capture.displays = std::make_shared<FakeDisplays>(
        std::vector{display(0, 0, 1920, 1080), display(1920, 0, 64, 48)});
    ASSERT_TRUE(start("wss://a").ok());
    EXPECT_EQ(rectangle(), (DisplayBounds{1920, 0, 64, 48}));
    std::lock_guard lock(screen->mutex);
    ASSERT_EQ(screen->options_seen.size(), 1u);
    EXPECT_TRUE(screen->options_seen[0].allow_picker);
}

using kovala_test::count_entries;
using kovala_test::thread_count;

TEST_F(ShareTest, RepeatedSharesLeaveNoThreadOrDescriptorBehind) {
    // One thread and one share first, so that anything made once per process (a sanitizer's
    // helper thread among them) already exists.
    std::thread([] {}).join();
    const std::size_t threads = thread_count();
    ASSERT_TRUE(start("wss://warm-up").ok());
    ASSERT_TRUE(stop_screen_publish(state).ok());
    ASSERT_TRUE(wait_until([&] { return thread_count() == threads; }));
    const std::size_t descriptors = count_entries("/proc/self/fd");

    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(start("wss://r" + std::to_string(cycle)).ok());
        if (cycle % 2 == 0) {
            ASSERT_TRUE(stop_screen_publish(state).ok());
        }
    }
    ASSERT_TRUE(stop_screen_publish(state).ok());
    EXPECT_TRUE(wait_until([&] { return thread_count() == threads; }))
        << thread_count() << " threads, " << threads << " before";
    EXPECT_EQ(count_entries("/proc/self/fd"), descriptors);
    EXPECT_EQ(screen->capturers_alive.load(), 0);
}

}  // namespace
