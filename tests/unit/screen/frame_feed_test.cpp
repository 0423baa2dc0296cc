// Which display a frame came from, and how frames are converted and fed to the video source.
#include "screen/frame_feed.h"

#include <gtest/gtest.h>

#include <future>

#include "screen/display_match.h"
#include "screen_fakes.h"

namespace {

using kovala_desktop_lib::platform::CaptureResult;
using kovala_desktop_lib::platform::DesktopFrame;
using kovala_desktop_lib::platform::DisplayInfo;
using kovala_desktop_lib::screen::DisplayBounds;
using kovala_desktop_lib::screen::SharedDisplaySlot;
using kovala_desktop_lib::screen::share::captured_display_bounds;
using kovala_desktop_lib::screen::share::FrameFeed;
using kovala_test::display;
using kovala_test::FakeDisplays;

// One row of the bounds table: an absent displays list makes FakeDisplays report a list that
// cannot be read, and an absent expected value means no display is picked.
struct BoundsCase {
    const char* name;
    std::optional<std::vector<DisplayInfo>> displays;
    int width;
    int height;
    std::optional<DisplayBounds> expected;
};

// Takes a copy and clears only its pixel size, so the display keeps its rectangle but has no mode
// to match a frame against.
DisplayInfo without_mode(DisplayInfo info) {
    info.pixel_size.reset();
    return info;
}

// Frames are matched by pixel size. With a single display, any frame size picks it (800x600 still
// gives the 2560x1440 display). With equal sizes, list order decides.
TEST(CapturedDisplayBounds, PicksTheDisplayOfTheFrame) {
    const std::vector<BoundsCase> cases = {
        {"one display, any frame size", std::vector{display(0, 0, 2560, 1440)}, 800, 600,
         DisplayBounds{0, 0, 2560, 1440}},
        {"several: the matching one",
         std::vector{display(0, 0, 1920, 1080), display(1920, -200, 1280, 1024)}, 1280, 1024,
         DisplayBounds{1920, -200, 1280, 1024}},
        {"equal sizes: first in list order",
         std::vector{display(-1920, 0, 1920, 1080), display(0, 0, 1920, 1080)}, 1920, 1080,
         DisplayBounds{-1920, 0, 1920, 1080}},
        {"display without a mode is skipped",
         std::vector{without_mode(display(0, 0, 1920, 1080)), display(1920, 0, 1920, 1080)}, 1920,
         1080, DisplayBounds{1920, 0, 1920, 1080}},
        {"no size matches", std::vector{display(0, 0, 1920, 1080), display(1920, 0, 1280, 1024)},
         800, 600, std::nullopt},
        {"no displays", std::vector<DisplayInfo>{}, 1920, 1080, std::nullopt},
        {"list unreadable", std::nullopt, 1920, 1080, std::nullopt},
    };
    for (const BoundsCase& c : cases) {
        // Each case gets its own fake, built from the optional list as it stands.
        FakeDisplays displays(c.displays);
        EXPECT_EQ(captured_display_bounds(displays, c.width, c.height), c.expected) << c.name;
    }
}

// A frame feed wired to a source whose sink keeps what arrives.
class FrameFeedTest : public ::testing::Test {
  protected:
    // Every frame the source forwards to its sink is copied into pushed, so tests inspect exactly
    // what the feed produced.
    FrameFeedTest() {
        source->set_sink(
            [this](const kovala_desktop_lib::room::VideoFrame& frame) { pushed.push_back(frame); });
    }

    // The promise is moved into the feed, so each test builds at most one feed. A second call
    // would hand over a promise with no shared state.
    FrameFeed make_feed() {
        return FrameFeed(std::move(first_frame_sender), source, shared_display, displays);
    }

    // A zero wait polls the future without blocking. Ready means the feed has fulfilled the
    // first-frame promise.
    bool signalled() {
        return first_frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Fills the fixture's pixels with one value and points the frame at them with a stride of
    // width * 4 bytes. The count is clamped to one pixel, so frame_of(640, -1) gives max(-640, 1)
    // = 1 pixel and a non-null pointer. The next call reassigns pixels, so a frame is only good
    // until then.
    DesktopFrame frame_of(int width, int height, std::uint32_t bgra) {
        pixels.assign(static_cast<std::size_t>(std::max(width * height, 1)), bgra);
        return DesktopFrame{width, height, width * 4,
                            reinterpret_cast<const std::uint8_t*>(pixels.data())};
    }

    // The second display is 640x480 at x = 1920, the one a 640x480 frame picks. A 1920x1080 frame
    // picks the first.
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>(
        std::vector{display(0, 0, 1920, 1080), display(1920, 0, 640, 480)});
    std::shared_ptr<kovala_desktop_lib::room::NativeVideoSource> source =
        std::make_shared<kovala_desktop_lib::room::NativeVideoSource>(
            kovala_desktop_lib::room::VideoResolution{1920, 1080}, true);
    std::shared_ptr<SharedDisplaySlot> shared_display = std::make_shared<SharedDisplaySlot>();
    std::promise<void> first_frame_sender;
    // Declared after first_frame_sender, so get_future runs on a live promise before make_feed
    // moves it away.
    std::future<void> first_frame = first_frame_sender.get_future();
    std::vector<kovala_desktop_lib::room::VideoFrame> pushed;
    std::vector<std::uint32_t> pixels;
};

// Two errors, then a zero width and a negative height: none of them pushes a frame, signals, or
// sets the rectangle.
TEST_F(FrameFeedTest, FailedAndEmptyFramesAreNotTheFirstFrame) {
    FrameFeed feed = make_feed();
    feed.on_frame(CaptureResult::TemporaryError, nullptr);
    feed.on_frame(CaptureResult::PermanentError, nullptr);
    DesktopFrame empty = frame_of(0, 1080, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &empty);
    empty = frame_of(640, -1, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &empty);
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(signalled());
    EXPECT_FALSE(shared_display->bounds);

    // 640x480 matches only the second display, giving the rectangle checked below.
    const DesktopFrame real = frame_of(640, 480, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &real);
    ASSERT_TRUE(signalled());
    EXPECT_EQ(shared_display->bounds, (DisplayBounds{1920, 0, 640, 480}));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].rotation, kovala_desktop_lib::room::VideoRotation::Rotation0);
    EXPECT_GT(pushed[0].timestamp_us, 0);  // stamped by the source
}

// The stale rectangle is set beforehand to show that a 300x200 frame, which matches neither
// display, overwrites it with an absent one.
TEST_F(FrameFeedTest, NoMatchingDisplayStoresAnAbsentRectangleAndStillSignals) {
    shared_display->bounds = DisplayBounds{1, 2, 3, 4};
    FrameFeed feed = make_feed();
    const DesktopFrame frame = frame_of(300, 200, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &frame);
    EXPECT_TRUE(signalled());
    EXPECT_FALSE(shared_display->bounds);
}

// The same frame is fed twice at each size. A size change must produce a new buffer, and the
// display list must be read only for the first frame.
TEST_F(FrameFeedTest, BufferIsReusedWhileTheSizeHoldsAndTheRectangleIsSetOnce) {
    FrameFeed feed = make_feed();
    DesktopFrame frame = frame_of(640, 480, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &frame);
    feed.on_frame(CaptureResult::Ok, &frame);
    frame = frame_of(1920, 1080, 0xff000000);
    feed.on_frame(CaptureResult::Ok, &frame);
    feed.on_frame(CaptureResult::Ok, &frame);

    ASSERT_EQ(pushed.size(), 4u);
    EXPECT_EQ(pushed[0].buffer, pushed[1].buffer);
    EXPECT_NE(pushed[1].buffer, pushed[2].buffer);
    EXPECT_EQ(pushed[2].buffer, pushed[3].buffer);
    EXPECT_EQ(pushed[2].buffer->width(), 1920);
    EXPECT_EQ(pushed[2].buffer->height(), 1080);
    // The display of the first frame stays, though the later size matches another display.
    EXPECT_EQ(shared_display->bounds, (DisplayBounds{1920, 0, 640, 480}));
    // One read in total: the rectangle is worked out on the first frame only.
    EXPECT_EQ(displays->reads.load(), 1);
}

TEST_F(FrameFeedTest, ConvertsBgraToI420) {
    struct ColourCase {
        std::uint32_t bgra;
        int y, u, v;  // BT.601 studio range
    };
    const ColourCase cases[] = {
        {0xff3366cc, 100, 180, 98},
        {0xffffffff, 235, 128, 128},
        {0xff000000, 16, 128, 128},
        {0xffff0000, 82, 90, 240},  // red
    };
    FrameFeed feed = make_feed();
    for (const ColourCase& c : cases) {
        // Odd sizes exercise the rounded-up chroma planes.
        const DesktopFrame frame = frame_of(33, 17, c.bgra);
        feed.on_frame(CaptureResult::Ok, &frame);
        // The frame just pushed for this colour.
        const auto& buffer = *pushed.back().buffer;
        // The first and the last pixel, so both ends of every plane are checked.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{32, 16}}) {
            // Rows are addressed through the stride, which may be wider than the 33 pixels of a
            // row.
            EXPECT_NEAR(buffer.data_y()[y * buffer.stride_y() + x], c.y, 1) << std::hex << c.bgra;
            EXPECT_NEAR(buffer.data_u()[(y / 2) * buffer.stride_u() + x / 2], c.u, 1)
                << std::hex << c.bgra;
            EXPECT_NEAR(buffer.data_v()[(y / 2) * buffer.stride_v() + x / 2], c.v, 1)
                << std::hex << c.bgra;
        }
    }
}

}  // namespace
