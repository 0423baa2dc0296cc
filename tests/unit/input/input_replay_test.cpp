// Replay of events through a scripted input handle: mapping, rounding, button and key rules,
// and where a failing step stops the event.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "commands/input_injection.h"
#include "commands/key_code_table.h"
#include "support/null_shell.h"

namespace kovala_desktop_lib::commands {
namespace {

using kovala_framework::fail;
using kovala_framework::Result;
using platform::DisplayRect;
using platform::KeyDirection;
using platform::MouseButton;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Writes each call as one line and fails the operations it is told to.
class ScriptedHandle final : public platform::InputSimulator {
  public:
    std::vector<std::string> calls;
    DisplayRect display{0, 0, 1440, 900};
    std::set<std::string> failing;  // "move", "button", "scroll", "key", "size"

    Result<void> move_mouse(std::int32_t x, std::int32_t y) override {
        return record("move", "move " + std::to_string(x) + " " + std::to_string(y), "move text");
    }
    Result<void> button(MouseButton button, KeyDirection direction) override {
        return record("button", "button " + name(button) + " " + name(direction), "button text");
    }
    Result<void> scroll_vertical(std::int32_t lines) override {
        return record("scroll", "scroll " + std::to_string(lines), "scroll text");
    }
    Result<void> key(std::uint16_t code, KeyDirection direction) override {
        return record("key", "key " + std::to_string(code) + " " + name(direction), "key text");
    }
    Result<DisplayRect> main_display_bounds() override {
        calls.push_back("size");
        if (failing.count("size")) return fail("size text");
        return display;
    }

  private:
    Result<void> record(const std::string& kind, std::string call, const char* failure) {
        calls.push_back(std::move(call));
        if (failing.count(kind)) return fail(failure);
        return {};
    }
    static std::string name(MouseButton button) {
        return button == MouseButton::left     ? "left"
               : button == MouseButton::middle ? "middle"
                                               : "right";
    }
    static std::string name(KeyDirection direction) {
        return direction == KeyDirection::press     ? "press"
               : direction == KeyDirection::release ? "release"
                                                    : "click";
    }
};

using kovala_test::QueueShell;

class Replay : public ::testing::Test {
  protected:
    void share(screen::DisplayBounds bounds) {
        std::lock_guard lock(state.shared_display->lock);
        state.shared_display->bounds = bounds;
    }
    Result<void> replay(const InputEvent& event) {
        return handle_event(handle, event, state, shell);
    }

    ScriptedHandle handle;
    screen::ScreenState state;
    std::shared_ptr<QueueShell> shell = std::make_shared<QueueShell>();
};

TEST_F(Replay, PositionsMapIntoTheSharedOrMainDisplay) {
    struct Case {
        std::optional<screen::DisplayBounds> shared;
        double x, y;
        ScreenPoint expected;
    };
    const double nan = std::nan("");
    handle.display = {960, 0, 1440, 900};  // the main display need not sit at the origin
    const Case cases[] = {
        {screen::DisplayBounds{-1920, 0, 1920, 1080}, 0, 0, {-1920, 0}},
        {screen::DisplayBounds{-1920, 0, 1920, 1080}, 1, 1, {0, 1080}},
        {screen::DisplayBounds{0, 0, 1512, 982}, 0.5, 0.5, {756, 491}},
        {screen::DisplayBounds{0, 0, 1512, 982}, -0.5, 7, {0, 982}},
        {std::nullopt, 0.5, 0.5, {1680, 450}},
        {screen::DisplayBounds{0, 0, 201, 201}, 0.5, 0.5, {101, 101}},  // 100.5 rounds up
        {screen::DisplayBounds{-201, -201, 201, 201},
         0.5,
         0.5,
         {-101, -101}},                                                        // -100.5 rounds down
        {screen::DisplayBounds{0, 0, 1e12, -1e12}, 1, 1, {int_max, int_min}},  // saturates
        {screen::DisplayBounds{10, 10, 100, 100}, nan, 0.5, {0, 60}},          // NaN gives 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        {
            std::lock_guard lock(state.shared_display->lock);
            state.shared_display->bounds = c.shared;
        }
        auto point = to_screen_point(state, handle, c.x, c.y);
        ASSERT_TRUE(point.ok());
        EXPECT_EQ(point.value(), c.expected);
    }
}

TEST_F(Replay, MainDisplayIsAskedOnlyWhileNothingIsShared) {
    ASSERT_TRUE(replay(Move{0, 0}).ok());
    share({0, 0, 100, 100});
    ASSERT_TRUE(replay(Move{0, 0}).ok());
    EXPECT_EQ(handle.calls, (std::vector<std::string>{"size", "move 0 0", "move 0 0"}));
}

TEST_F(Replay, ScrollLineCountRoundsHalvesAwayAndSaturates) {
    share({0, 0, 100, 100});
    const std::pair<double, std::int32_t> cases[] = {
        {2.5, 3},  {-2.5, -3},      {-0.5, -1},       {0.4, 0},
        {0.49, 0}, {1e12, int_max}, {-1e12, int_min}, {std::nan(""), 0}};
    for (const auto& [dy, lines] : cases) {
        handle.calls.clear();
        ASSERT_TRUE(replay(Scroll{0.5, 0.5, dy}).ok());
        EXPECT_EQ(handle.calls,
                  (std::vector<std::string>{"move 50 50", "scroll " + std::to_string(lines)}))
            << dy;
    }
}

TEST_F(Replay, ButtonTextPicksTheButtonExactly) {
    share({0, 0, 100, 100});
    const std::pair<const char*, const char*> cases[] = {
        {"right", "right"}, {"middle", "middle"}, {"left", "left"},  {"Right", "left"},
        {"MIDDLE", "left"}, {"", "left"},         {" right", "left"}};
    for (const auto& [text, button] : cases) {
        handle.calls.clear();
        ASSERT_TRUE(replay(Down{0.1, 0.2, text}).ok());
        ASSERT_TRUE(replay(Up{0.1, 0.2, text}).ok());
        ASSERT_TRUE(replay(Click{0.1, 0.2, text}).ok());
        const std::string b = button;
        EXPECT_EQ(handle.calls, (std::vector<std::string>{"move 10 20", "button " + b + " press",
                                                          "move 10 20", "button " + b + " release",
                                                          "move 10 20", "button " + b + " click"}))
            << text;
    }
}

TEST_F(Replay, KeyActionAndCodeRules) {
    struct Case {
        const char* action;
        const char* code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"down", "KeyA", {"key 0 press"}},
        {"up", "KeyA", {"key 0 release"}},
        {"tap", "KeyA", {"key 0 click"}},
        {" down", "KeyA", {"key 0 click"}},
        {"Down", "KeyA", {"key 0 click"}},
        {"", "KeyA", {"key 0 click"}},
        {"down", "Enter", {"key 36 press"}},
        {"down", "NumpadEnter", {"key 36 press"}},
        {"down", "ShiftLeft", {"key 56 press"}},
        {"down", "keya", {}},
        {"down", "KEYA", {}},
        {"down", "F5", {}},
        {"down", "CapsLock", {}},
        {"down", "Numpad1", {}},
        {"down", "Insert", {}},
    };
    share({0, 0, 100, 100});
    for (const auto& c : cases) {
        handle.calls.clear();
        EXPECT_TRUE(replay(Key{c.action, c.code}).ok());
        // Keys never move the pointer nor ask for the display.
        EXPECT_EQ(handle.calls, c.calls) << "'" << c.action << "' " << c.code;
    }
}

TEST(KeyCodeTable, HoldsSeventyDistinctTexts) {
    const auto table = key_code_table();
    ASSERT_EQ(table.size(), 70u);
    std::set<std::string_view> texts;
    std::set<std::uint16_t> codes;
    for (const auto& entry : table) {
        texts.insert(entry.text);
        codes.insert(entry.code);
        EXPECT_EQ(lookup_key_code(entry.text), entry.code);
    }
    EXPECT_EQ(texts.size(), 70u);
    EXPECT_EQ(codes.size(), 69u);  // only Enter and NumpadEnter share one
    const std::pair<std::string_view, std::uint16_t> spot_checks[] = {
        {"KeyH", 4},       {"Digit5", 23},   {"Backquote", 50}, {"Delete", 117},
        {"MetaRight", 54}, {"ArrowUp", 126}, {"PageDown", 121}};
    for (const auto& [text, code] : spot_checks) EXPECT_EQ(lookup_key_code(text), code) << text;
}

TEST_F(Replay, AFailingStepEndsTheEventWithItsText) {
    struct Case {
        const char* failing;
        InputEvent event;
        const char* text;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move", Click{0.5, 0.5, "left"}, "move text", {"size", "move 50 50"}},
        {"move", Scroll{0.5, 0.5, 1}, "move text", {"size", "move 50 50"}},
        {"button",
         Down{0.5, 0.5, "left"},
         "button text",
         {"size", "move 50 50", "button left press"}},
        {"scroll", Scroll{0.5, 0.5, 1}, "scroll text", {"size", "move 50 50", "scroll 1"}},
        {"key", Key{"down", "KeyA"}, "key text", {"key 0 press"}},
        {"size", Click{0.5, 0.5, "left"}, "size text", {"size"}},
    };
    for (const auto& c : cases) {
        ScriptedHandle failing_handle;
        failing_handle.display = {0, 0, 100, 100};
        failing_handle.failing = {c.failing};
        auto result = handle_event(failing_handle, c.event, state, shell);
        ASSERT_FALSE(result.ok()) << c.failing;
        EXPECT_EQ(result.error(), c.text);
        EXPECT_EQ(failing_handle.calls, c.calls) << c.failing;
    }
}

TEST_F(Replay, LangtogglePostsTheToggleAndAnswersAtOnce) {
    ASSERT_TRUE(replay(Langtoggle{}).ok());
    ASSERT_TRUE(replay(Langtoggle{}).ok());
    EXPECT_EQ(shell->tasks.size(), 2u);  // one task per event, run later by the main loop
    EXPECT_TRUE(handle.calls.empty());

    // A shell that refuses the task changes nothing about the answer.
    EXPECT_TRUE(
        handle_event(handle, Langtoggle{}, state, std::make_shared<kovala_test::NullShell>()).ok());
}

}  // namespace
}  // namespace kovala_desktop_lib::commands
