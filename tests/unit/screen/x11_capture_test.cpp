// The X11 display list and screen capture against a private Xvfb.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "platform/x11/cursor_overlay.h"
#include "platform/x11/x11_desktop_capturer.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_handles.h"
#include "screen/frame_feed.h"
#include "screen/product_wiring.h"
#include "screen/publish_commands.h"
#include "screen_fakes.h"
#include "support/process_counts.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the test framework.
#include <X11/Xlib.h>

namespace {

namespace platform = kovala_desktop_lib::platform;
namespace x11 = kovala_desktop_lib::platform::x11;
namespace room = kovala_desktop_lib::room;
using kovala_desktop_lib::screen::DisplayBounds;
using kovala_desktop_lib::screen::SharedDisplaySlot;
using kovala_desktop_lib::screen::share::FrameFeed;
using kovala_test::XvfbServer;

// A tightly packed copy of one captured frame: rows are kept at width * 4 bytes with the source
// stride dropped, so pixel() can index by width alone.
struct Grab {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    std::uint32_t pixel(int x, int y) const {
        std::uint32_t value = 0;
        // The four bytes at (x, y) are read as one word; on a little-endian host BGRA bytes become
        // 0xAARRGGBB, and masking off the top byte lets a pixel compare directly with a colour
        // such as 0x3366cc.
        std::memcpy(&value, bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return value & 0xffffff;
    }
};

// Makes a capturer for one display, asks it for one frame and returns a packed copy. It returns
// nullopt when no capturer can be made or no Ok result reached the callback. The callback captures
// by reference, so the result is only seen if it runs during capture_frame, before the capturer is
// destroyed on return.
std::optional<Grab> grab_once(const std::string& display, bool draw_cursor) {
    platform::CaptureOptions options;
    options.draw_cursor = draw_cursor;
    auto capturer = x11::make_x11_desktop_capturer(options, display);
    if (!capturer) return std::nullopt;
    std::optional<Grab> grab;
    capturer->start([&](platform::CaptureResult result, const platform::DesktopFrame* frame) {
        if (result != platform::CaptureResult::Ok) return;
        Grab copy{frame->width, frame->height, {}};
        // Row by row, because the stride may exceed width * 4; only each row's visible bytes are
        // kept.
        for (int row = 0; row < frame->height; ++row) {
            const std::uint8_t* line =
                frame->pixels + static_cast<std::size_t>(row) * frame->stride;
            copy.bgra.insert(copy.bgra.end(), line, line + frame->width * 4);
        }
        grab = std::move(copy);
    });
    capturer->capture_frame();
    return grab;
}

TEST(X11Displays, ListsMonitorsMainFirstInRootCoordinates) {
    XvfbServer server;
    const x11::X11Displays displays(server.display());

    // Xvfb starts with a single screen-sized monitor, which is therefore the main one.
    auto single = displays.active_displays();
    ASSERT_TRUE(single);
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ(single->at(0).bounds, (platform::DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(single->at(0).pixel_size, (platform::PixelSize{1920, 1080}));
    EXPECT_TRUE(single->at(0).is_main);

    // Two halves of the screen as monitors, the right one primary.
    ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "none"}));
    ASSERT_TRUE(server.run({"xrandr", "--setmonitor", "*right", "960/254x1080/286+960+0", "none"}));
    // The list is queried again on each call, so the same X11Displays object sees the monitors
    // added by xrandr.
    auto split = displays.active_displays();
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), 3u);  // the whole-screen monitor stays
    // The primary comes first although it lies to the right; the left half and then the
    // whole-screen monitor follow.
    EXPECT_EQ(split->at(0).bounds, (platform::DisplayRect{960, 0, 960, 1080}));
    EXPECT_TRUE(split->at(0).is_main);
    EXPECT_EQ(split->at(1).bounds, (platform::DisplayRect{0, 0, 960, 1080}));
    EXPECT_EQ(split->at(1).pixel_size, (platform::PixelSize{960, 1080}));
    EXPECT_FALSE(split->at(1).is_main);
    EXPECT_EQ(split->at(2).bounds, (platform::DisplayRect{0, 0, 1920, 1080}));
    // main_display() gives the primary monitor's bounds, not the whole root window.
    EXPECT_EQ(displays.main_display(), (platform::DisplayRect{960, 0, 960, 1080}));

    // The capturer grabs the primary monitor only.
    auto grab = grab_once(server.display(), false);
    ASSERT_TRUE(grab);
    // 960 wide rather than 1920: the grab is cropped to the right half.
    EXPECT_EQ(grab->width, 960);
    EXPECT_EQ(grab->height, 1080);
}

TEST(X11Displays, NoServerMeansNoListAndNoCapturer) {
    // A display number no server uses: the connection fails, so both queries are empty and the
    // factory returns null instead of a capturer.
    const x11::X11Displays displays(":32767");
    EXPECT_FALSE(displays.active_displays());
    EXPECT_FALSE(displays.main_display());
    EXPECT_EQ(x11::make_x11_desktop_capturer({}, ":32767"), nullptr);
}

TEST(X11Capture, RootColourArrivesAsI420WithTheDisplaysRectangle) {
    XvfbServer server;
    // One solid root colour gives every pixel away from the pointer a known value.
    ASSERT_TRUE(server.run({"xsetroot", "-solid", "#3366cc"}));

    auto source =
        std::make_shared<room::NativeVideoSource>(room::VideoResolution{1920, 1080}, true);
    std::vector<room::VideoFrame> pushed;
    // The sink records each frame pushed through the source, so pushed counts the frames the feed
    // delivered.
    source->set_sink([&](const room::VideoFrame& frame) { pushed.push_back(frame); });
    auto shared_display = std::make_shared<SharedDisplaySlot>();
    std::promise<void> first_frame_sender;
    auto first_frame = first_frame_sender.get_future();
    auto feed = std::make_shared<FrameFeed>(std::move(first_frame_sender), source, shared_display,
                                            std::make_shared<x11::X11Displays>(server.display()));

    auto capturer = x11::make_x11_desktop_capturer({}, server.display());
    ASSERT_NE(capturer, nullptr);
    // The lambda holds its own copy of the shared_ptr, so the feed lives as long as the capturer's
    // callback.
    capturer->start([feed](platform::CaptureResult result, const platform::DesktopFrame* frame) {
        feed->on_frame(result, frame);
    });
    capturer->capture_frame();
    // A second grab checks that frames keep flowing after the first-frame promise has been used.
    capturer->capture_frame();

    ASSERT_EQ(pushed.size(), 2u);
    // wait_for with zero only polls: the promise must already be set by the first frame.
    EXPECT_EQ(first_frame.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(shared_display->bounds, (DisplayBounds{0, 0, 1920, 1080}));
    const room::I420Buffer& buffer = *pushed.back().buffer;
    ASSERT_EQ(buffer.width(), 1920);
    ASSERT_EQ(buffer.height(), 1080);
    // Corners, away from the pointer in the middle of the screen.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1919, 1079}, std::pair{1919, 0}}) {
        // Y is full resolution, while U and V are halved in both directions, hence the halved
        // indices; the tolerance of 1 allows for rounding in the conversion.
        EXPECT_NEAR(buffer.data_y()[y * buffer.stride_y() + x], 100, 1);
        EXPECT_NEAR(buffer.data_u()[(y / 2) * buffer.stride_u() + x / 2], 180, 1);
        EXPECT_NEAR(buffer.data_v()[(y / 2) * buffer.stride_v() + x / 2], 98, 1);
    }
}

TEST(X11Capture, PointerIsDrawnIntoTheFrameOnlyWhenAsked) {
    XvfbServer server;
    ASSERT_TRUE(server.run({"xsetroot", "-solid", "#3366cc"}));
    {
        // A separate connection moves the pointer to (300, 200), XSync makes the server apply it,
        // and the handle closes at the end of the block, before any grab.
        x11::DisplayHandle display = x11::open_display(server.display());
        ASSERT_TRUE(display);
        XWarpPointer(display.get(), None, DefaultRootWindow(display.get()), 0, 0, 0, 0, 300, 200);
        XSync(display.get(), False);
    }
    // Counts the pixels in the 64x64 square from (268, 168) to (331, 231), centred on the pointer,
    // that differ from the root colour.
    const auto differing = [](const Grab& grab) {
        int count = 0;
        for (int y = 168; y < 232; ++y) {
            for (int x = 268; x < 332; ++x) count += grab.pixel(x, y) != 0x3366cc;
        }
        return count;
    };
    // Both grabs see the same pointer position; only the overlay option differs.
    const auto with_cursor = grab_once(server.display(), true);
    const auto without_cursor = grab_once(server.display(), false);
    ASSERT_TRUE(with_cursor && without_cursor);
    // More than ten changed pixels shows a cursor was drawn; with the option off, the square must
    // be untouched.
    EXPECT_GT(differing(*with_cursor), 10);
    EXPECT_EQ(differing(*without_cursor), 0);
    // A far corner keeps the root colour, so the overlay stayed near the pointer.
    EXPECT_EQ(with_cursor->pixel(0, 0), 0x3366ccu);
}

TEST(X11Capture, FollowsAScreenSizeChange) {
    XvfbServer server;
    auto capturer = x11::make_x11_desktop_capturer({}, server.display());
    ASSERT_NE(capturer, nullptr);
    std::vector<std::pair<int, int>> sizes;
    capturer->start([&](platform::CaptureResult result, const platform::DesktopFrame* frame) {
        // A failed grab is recorded as (-1, -1), so any error shows up in sizes.
        sizes.emplace_back(result == platform::CaptureResult::Ok ? frame->width : -1,
                           result == platform::CaptureResult::Ok ? frame->height : -1);
    });
    capturer->capture_frame();
    // Shrinking the screen also switches its only output off, which xrandr reports as an error.
    server.run({"xrandr", "--fb", "1280x720"});
    // Three grabs after the change, each expected to deliver the new size.
    for (int i = 0; i < 3; ++i) capturer->capture_frame();
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], (std::pair{1920, 1080}));
    // The change notice is read before the next grab, so no grab fails.
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], (std::pair{1280, 720}));
}

using kovala_test::count_entries;
using kovala_test::thread_count;

// Shared-memory segments still mapped into this process.
std::size_t mapped_segments() {
    // Counts lines of the process's memory map that contain SYSV, the name Linux shows for
    // attached System V shared-memory segments.
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("SYSV") != std::string::npos;
    return count;
}

TEST(X11Capture, RepeatedSharesReleaseConnectionsSegmentsAndThreads) {
    XvfbServer server;
    kovala_desktop_lib::screen::ScreenState state;
    kovala_test::FakeConnector connector;
    kovala_desktop_lib::screen::share::ShareDeps deps;
    deps.connector = &connector;
    deps.capture.displays = std::make_shared<x11::X11Displays>(server.display());
    // The display string is captured by value, so it stays valid for every capturer made during
    // the cycles.
    deps.capture.make_capturer = [display = server.display()](const platform::CaptureOptions& o) {
        return x11::make_x11_desktop_capturer(o, display);
    };
    // One full publish start and stop, each on a different URL. An ASSERT inside the lambda only
    // returns from the lambda, so the loop goes on after a failure.
    const auto cycle = [&](int n) {
        const auto started = start_screen_publish(deps, "wss://r" + std::to_string(n), "t", state);
        ASSERT_TRUE(started.ok()) << started.error_text();
        ASSERT_TRUE(kovala_desktop_lib::screen::stop_screen_publish(state).ok());
    };
    // One thread and one share first, so that anything made once per process (a sanitizer's
    // helper thread, Xlib's state) already exists; the share's capture thread ends shortly
    // after the stop.
    std::thread([] {}).join();
    // Taken after the empty thread has joined, so the baseline already includes any thread made
    // once per process.
    const std::size_t base_threads = thread_count();
    cycle(0);
    // Waits for the first share's capture thread to end before the descriptor and segment
    // baselines are taken.
    ASSERT_TRUE(kovala_test::wait_until([&] { return thread_count() == base_threads; }));
    const std::size_t descriptors = count_entries("/proc/self/fd");
    const std::size_t segments = mapped_segments();

    // Twenty more cycles. Threads, descriptors and segments must then settle back to their
    // baselines, and the actual and expected counts are printed on failure.
    for (int n = 1; n <= 20; ++n) cycle(n);
    EXPECT_TRUE(kovala_test::wait_until([&] {
        return thread_count() == base_threads && count_entries("/proc/self/fd") == descriptors &&
               mapped_segments() == segments;
    })) << thread_count()
        << " threads (" << base_threads << "), " << count_entries("/proc/self/fd") << " fds ("
        << descriptors << "), " << mapped_segments() << " segments (" << segments << ")";
}

TEST(CursorOverlay, BlendsPremultipliedPixelsClippedToTheFrame) {
    // 2x2 cursor: opaque red, transparent, half-transparent white (premultiplied), opaque blue.
    const unsigned long cursor_pixels[] = {0xffff0000, 0x00000000, 0x80808080, 0xff0000ff};
    struct Case {
        int left, top;
        std::vector<std::uint32_t> expected;  // 3x2 frame, row by row, BGRA as 0xAARRGGBB
    };
    // Read byte by byte on a little-endian host: B 0x60, G 0x40, R 0x20.
    const std::uint32_t bg = 0xff204060;
    // Worked: blue is 0x80 + 0x60 * 127 / 255 = 0x80 + 0x2f = 0xaf, green 0x80 + 0x1f = 0x9f, and
    // red 0x80 + 0x0f = 0x8f.
    const std::uint32_t half = 0xff8f9faf;  // 0x80 + bg * 127 / 255
    // At (2, 1) only the cursor's top-left red pixel lands in the frame, at index 5; at (-1, -1)
    // only its bottom-right blue pixel lands, at index 0.
    const Case cases[] = {
        {0, 0, {0xffff0000, bg, bg, half, 0xff0000ff, bg}},
        {2, 1, {bg, bg, bg, bg, bg, 0xffff0000}},    // hangs off the right and bottom
        {-1, -1, {0xff0000ff, bg, bg, bg, bg, bg}},  // hangs off the left and top
        {5, 0, {bg, bg, bg, bg, bg, bg}},            // entirely outside
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> frame(6, bg);
        // The stride of 12 is 3 pixels * 4 bytes, so the frame has no row padding.
        x11::draw_cursor(reinterpret_cast<std::uint8_t*>(frame.data()), 3, 2, 12,
                         x11::CursorImage{c.left, c.top, 2, 2, cursor_pixels});
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Only the three colour bytes are compared, each within 1 for rounding; alpha is not
            // checked.
            EXPECT_NEAR(frame[i] & 0xff, c.expected[i] & 0xff, 1)
                << c.left << "," << c.top << " #" << i;
            EXPECT_NEAR((frame[i] >> 8) & 0xff, (c.expected[i] >> 8) & 0xff, 1) << i;
            EXPECT_NEAR((frame[i] >> 16) & 0xff, (c.expected[i] >> 16) & 0xff, 1) << i;
        }
    }
}

}  // namespace
