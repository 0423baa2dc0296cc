// Remote input replayed on a private X server, checked by a second client that records what
// the server delivers.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "commands/inject_input.h"
#include "commands/input_injection.h"
#include "commands/key_code_table.h"
#include "support/xvfb_server.h"
#include "unit/input/x_recorder.h"

namespace kovala_desktop_lib::commands {
namespace {

using kovala_test::XInputRecord;
using Type = XInputRecord::Type;

constexpr const char* no_connection =
    "no connection could be established: (failed creating event source)";

// The handle slot is per thread: each test replays on a thread of its own, whose end releases
// the handle like the end of the main thread does.
template <class Body>
void on_input_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

class InputOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new kovala_test::XvfbServer(1920, 1080);
        kovala_test::DisplayVariable::set(server_->display().c_str());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        recorder_ = std::make_unique<kovala_test::XRecorder>(server_->display());
    }

    kovala_framework::CommandResult inject(InputEvent event) {
        return inject_input(std::move(event), state_, nullptr);
    }

    static kovala_test::XvfbServer* server_;
    std::unique_ptr<kovala_test::XRecorder> recorder_;
    screen::ScreenState state_;
};

kovala_test::XvfbServer* InputOnX11::server_ = nullptr;

TEST_F(InputOnX11, PointerEventsArriveInOrderAtTheMappedPoints) {
    on_input_thread([&] {
        ASSERT_TRUE(inject(Move{0.5, 0.5}).ok());
        EXPECT_EQ(recorder_->take(), (std::vector<XInputRecord>{{Type::motion, 0, 960, 540}}));

        // A drag: press, move with the button held, release at the last point.
        ASSERT_TRUE(inject(Down{0.25, 0.25, "left"}).ok());
        ASSERT_TRUE(inject(Move{0.6, 0.6}).ok());
        ASSERT_TRUE(inject(Up{0.75, 0.75, "left"}).ok());
        EXPECT_EQ(recorder_->take(),
                  (std::vector<XInputRecord>{{Type::motion, 0, 480, 270},
                                             {Type::button_press, 1, 480, 270},
                                             {Type::motion, 0, 1152, 648},
                                             {Type::motion, 0, 1440, 810},
                                             {Type::button_release, 1, 1440, 810}}));

        ASSERT_TRUE(inject(Click{0.1, 0.1, "right"}).ok());
        ASSERT_TRUE(inject(Click{0.1, 0.1, "middle"}).ok());
        ASSERT_TRUE(inject(Down{0.1, 0.1, "Right"}).ok());
        ASSERT_TRUE(inject(Up{0.1, 0.1, "Right"}).ok());
        EXPECT_EQ(recorder_->take_presses(),
                  (std::vector<XInputRecord>{{Type::button_press, 3, 192, 108},
                                             {Type::button_release, 3, 192, 108},
                                             {Type::button_press, 2, 192, 108},
                                             {Type::button_release, 2, 192, 108},
                                             {Type::button_press, 1, 192, 108},
                                             {Type::button_release, 1, 192, 108}}));
    });
}

TEST_F(InputOnX11, CoordinatesBeyondTheProtocolRangePinThePointerToTheEdge) {
    {
        std::lock_guard lock(state_.shared_display->lock);
        state_.shared_display->bounds = screen::DisplayBounds{0, 0, 1e12, 1e12};
    }
    on_input_thread([&] {
        ASSERT_TRUE(inject(Move{1, 1}).ok());  // 2147483647, which 16 bits would wrap to -1
        EXPECT_EQ(recorder_->pointer(), std::make_pair(1919, 1079));
        ASSERT_TRUE(inject(Move{0, 0}).ok());
        EXPECT_EQ(recorder_->pointer(), std::make_pair(0, 0));
    });
}

TEST_F(InputOnX11, ScrollPostsOneWheelClickPerLine) {
    struct Case {
        double dy;
        int button;
        int clicks;
    };
    const Case cases[] = {{2.5, 5, 3}, {-0.5, 4, 1}, {0.49, 0, 0}, {1e12, 5, 100}, {-1e12, 4, 100}};
    on_input_thread([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dy);
            ASSERT_TRUE(inject(Scroll{0.5, 0.5, c.dy}).ok());
            std::vector<XInputRecord> expected;
            for (int i = 0; i < c.clicks; ++i) {
                expected.push_back({Type::button_press, c.button, 960, 540});
                expected.push_back({Type::button_release, c.button, 960, 540});
            }
            EXPECT_EQ(recorder_->take_presses(), expected);
        }
    });
}

// The keysym each key gives under the US layout, which tells the physical key it sits on.
KeySym us_keysym(std::string_view text) {
    if (text.starts_with("Key")) return XK_a + (text[3] - 'A');
    if (text.starts_with("Digit")) return XK_0 + (text[5] - '0');
    static const std::pair<std::string_view, KeySym> named[] = {{"Minus", XK_minus},
                                                                {"Equal", XK_equal},
                                                                {"BracketLeft", XK_bracketleft},
                                                                {"BracketRight", XK_bracketright},
                                                                {"Backslash", XK_backslash},
                                                                {"Semicolon", XK_semicolon},
                                                                {"Quote", XK_apostrophe},
                                                                {"Backquote", XK_grave},
                                                                {"Comma", XK_comma},
                                                                {"Period", XK_period},
                                                                {"Slash", XK_slash},
                                                                {"Enter", XK_Return},
                                                                {"NumpadEnter", XK_Return},
                                                                {"Tab", XK_Tab},
                                                                {"Space", XK_space},
                                                                {"Backspace", XK_BackSpace},
                                                                {"Escape", XK_Escape},
                                                                {"Delete", XK_Delete},
                                                                {"ShiftLeft", XK_Shift_L},
                                                                {"ShiftRight", XK_Shift_R},
                                                                {"ControlLeft", XK_Control_L},
                                                                {"ControlRight", XK_Control_R},
                                                                {"AltLeft", XK_Alt_L},
                                                                {"AltRight", XK_Alt_R},
                                                                {"MetaLeft", XK_Super_L},
                                                                {"MetaRight", XK_Super_R},
                                                                {"ArrowLeft", XK_Left},
                                                                {"ArrowRight", XK_Right},
                                                                {"ArrowUp", XK_Up},
                                                                {"ArrowDown", XK_Down},
                                                                {"Home", XK_Home},
                                                                {"End", XK_End},
                                                                {"PageUp", XK_Prior},
                                                                {"PageDown", XK_Next}};
    for (const auto& [name, keysym] : named) {
        if (name == text) return keysym;
    }
    return NoSymbol;
}

TEST_F(InputOnX11, EveryTableKeyLandsOnItsPhysicalKey) {
    on_input_thread([&] {
        for (const auto& entry : key_code_table()) {
            SCOPED_TRACE(std::string(entry.text));
            ASSERT_TRUE(inject(Key{"tap", std::string(entry.text)}).ok());
            const auto records = recorder_->take();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].type, Type::key_press);
            EXPECT_EQ(records[1], (XInputRecord{Type::key_release, records[0].detail, 0, 0}));
            EXPECT_EQ(recorder_->keysym(records[0].detail), us_keysym(entry.text));
        }
    });
}

TEST_F(InputOnX11, ShiftChordIsFourKeyEventsAndLeavesThePointer) {
    on_input_thread([&] {
        ASSERT_TRUE(inject(Move{0.5, 0.5}).ok());
        recorder_->take();
        ASSERT_TRUE(inject(Key{"down", "ShiftLeft"}).ok());
        ASSERT_TRUE(inject(Key{"press", "KeyA"}).ok());
        ASSERT_TRUE(inject(Key{"up", "ShiftLeft"}).ok());
        const int shift = 42 + 8;
        const int a = 30 + 8;
        EXPECT_EQ(recorder_->take(), (std::vector<XInputRecord>{{Type::key_press, shift, 0, 0},
                                                                {Type::key_press, a, 0, 0},
                                                                {Type::key_release, a, 0, 0},
                                                                {Type::key_release, shift, 0, 0}}));
        EXPECT_EQ(recorder_->pointer(), std::make_pair(960, 540));
    });
}

TEST_F(InputOnX11, KeysOutsideTheTablePostNothing) {
    on_input_thread([&] {
        for (const char* code : {"keya", "KEYA", "F5", "CapsLock", "Numpad1", "Insert", ""}) {
            EXPECT_TRUE(inject(Key{"tap", code}).ok()) << code;
        }
        EXPECT_TRUE(input_handle_filled());
        EXPECT_EQ(recorder_->take(), std::vector<XInputRecord>{});
    });
}

TEST_F(InputOnX11, EndOfThreadReleasesKeysTheHandleStillHolds) {
    on_input_thread([&] {
        ASSERT_TRUE(inject(Key{"down", "ShiftLeft"}).ok());
        ASSERT_TRUE(inject(Key{"down", "KeyQ"}).ok());
        ASSERT_TRUE(inject(Key{"up", "KeyQ"}).ok());
    });
    const auto records = recorder_->take();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.back(), (XInputRecord{Type::key_release, 50, 0, 0}));
}

TEST_F(InputOnX11, CreationFailsWithoutADisplayAndIsRetriedByTheNextCall) {
    // A display number far above those that servers started by tests take, with no server.
    const std::string dead_display = kovala_test::unused_display();
    on_input_thread([&] {
        for (const char* display : {static_cast<const char*>(nullptr), dead_display.c_str()}) {
            kovala_test::DisplayVariable unreachable(display);
            auto result = inject(Move{0.5, 0.5});
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error_text(), no_connection);
            result = inject(Key{"tap", "KeyA"});
            EXPECT_EQ(result.error_text(), no_connection);
            EXPECT_FALSE(input_handle_filled());
            EXPECT_EQ(request_permissions().error_text(), no_connection);
        }
        ASSERT_TRUE(inject(Move{0.25, 0.5}).ok());
        EXPECT_TRUE(input_handle_filled());
        EXPECT_EQ(recorder_->pointer(), std::make_pair(480, 540));
    });
}

TEST_F(InputOnX11, RequestPermissionsLeavesTheSlotEmpty) {
    on_input_thread([&] {
        EXPECT_TRUE(request_permissions().ok());
        EXPECT_FALSE(input_handle_filled());
        EXPECT_TRUE(inject(Move{0.5, 0.5}).ok());
        EXPECT_TRUE(input_handle_filled());
    });
    EXPECT_EQ(recorder_->take_presses(), std::vector<XInputRecord>{});
}

// Two monitors side by side, the primary one on the right: with nothing shared, positions map
// onto the primary monitor where it sits in the root window, not onto the origin.
TEST(InputOnTwoMonitors, PointerMapsOntoThePrimaryMonitorWhereverItSits) {
    kovala_test::XvfbServer server(1920, 1080,
                                   {{0, 0, 960, 1080, false}, {960, 0, 960, 1080, true}});
    kovala_test::DisplayVariable display(server.display().c_str());
    kovala_test::XRecorder recorder(server.display());
    screen::ScreenState state;
    on_input_thread([&] {
        auto handle = platform::create_input_simulator({});
        ASSERT_TRUE(handle.ok()) << handle.error();
        auto bounds = handle.value()->main_display_bounds();
        ASSERT_TRUE(bounds.ok());
        EXPECT_EQ(bounds.value(), (platform::DisplayRect{960, 0, 960, 1080}));

        ASSERT_TRUE(inject_input(Move{0.5, 0.5}, state, nullptr).ok());
        EXPECT_EQ(recorder.pointer(), std::make_pair(1440, 540));
        ASSERT_TRUE(inject_input(Move{0, 0}, state, nullptr).ok());
        EXPECT_EQ(recorder.pointer(), std::make_pair(960, 0));
    });
}

}  // namespace
}  // namespace kovala_desktop_lib::commands

namespace kovala_desktop_lib::commands {
namespace {

bool any_key_down(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (char byte : keys) {
        if (byte) return true;
    }
    return false;
}

TEST_F(InputOnX11, RandomEventsLeaveNoKeyHeldOnceTheHandleIsReleased) {
    std::mt19937 random(20261216);
    const auto table = key_code_table();
    const double odd_numbers[] = {std::nan(""), 1e300, -1e300, -0.0, 0.5, 2.5, -7};
    const char* texts[] = {"down", "up", "tap", "", "right", "middle", "KeyA", "Numpad1", "keya"};
    auto number = [&] {
        return random() % 8 == 0 ? odd_numbers[random() % std::size(odd_numbers)]
                                 : std::uniform_real_distribution<double>(-0.2, 1.2)(random);
    };
    auto text = [&] { return std::string(texts[random() % std::size(texts)]); };
    auto code = [&] {
        return random() % 4 == 0 ? text() : std::string(table[random() % table.size()].text);
    };

    on_input_thread([&] {
        for (int i = 0; i < 3000; ++i) {
            InputEvent event;
            switch (random() % 6) {
                case 0:
                    event = Move{number(), number()};
                    break;
                case 1:
                    event = Down{number(), number(), text()};
                    break;
                case 2:
                    event = Up{number(), number(), text()};
                    break;
                case 3:
                    event = Click{number(), number(), text()};
                    break;
                case 4:
                    event = Scroll{number(), number(),
                                   std::uniform_real_distribution<double>(-3, 3)(random)};
                    break;
                default:
                    event = Key{random() % 2 ? "down" : text(), code()};
                    break;
            }
            ASSERT_TRUE(inject(event).ok()) << i;
        }
    });
    recorder_->take();
    EXPECT_FALSE(any_key_down(recorder_->display()));
}

// The app lets go of its handle before the process ends, while the thread still runs.
TEST_F(InputOnX11, ReleasingTheHandleLetsGoOfHeldKeysBeforeTheThreadEnds) {
    on_input_thread([&] {
        ASSERT_TRUE(inject(Key{"down", "ShiftLeft"}).ok());
        ASSERT_TRUE(inject(Key{"down", "KeyA"}).ok());
        EXPECT_TRUE(any_key_down(recorder_->display()));
        release_input_handle();
        EXPECT_FALSE(input_handle_filled());
        EXPECT_FALSE(any_key_down(recorder_->display()));
        release_input_handle();  // twice is harmless
    });
}

}  // namespace
}  // namespace kovala_desktop_lib::commands

namespace kovala_desktop_lib::commands {
namespace {

TEST(InputServerLoss, OperationsFailWithTheirTextsAndTheProcessLives) {
    kovala_test::XvfbServer server(800, 600);
    kovala_test::DisplayVariable display(server.display().c_str());
    auto created = platform::create_input_simulator({});
    ASSERT_TRUE(created.ok());
    auto& handle = *created.value();
    ASSERT_TRUE(handle.key(56, platform::KeyDirection::press).ok());
    server.stop();

    EXPECT_EQ(handle.move_mouse(1, 1).error(),
              "simulating input failed: (failed creating event to move the mouse)");
    EXPECT_EQ(handle.button(platform::MouseButton::left, platform::KeyDirection::click).error(),
              "simulating input failed: (failed creating event to enter mouse button)");
    EXPECT_EQ(handle.scroll_vertical(1).error(),
              "simulating input failed: (failed creating event to scroll)");
    EXPECT_EQ(handle.key(0, platform::KeyDirection::release).error(),
              "simulating input failed: (failed creating event to release the key)");
    EXPECT_FALSE(handle.main_display_bounds().ok());
    created.value().reset();  // releasing a handle whose server is gone
}

}  // namespace
}  // namespace kovala_desktop_lib::commands
