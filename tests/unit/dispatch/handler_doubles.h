#pragma once
// Stand-ins for the four command handlers that the dispatcher calls. Each records its call as
// one line and answers through a hook that a test may replace. Safe from any thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/input_event.h"
#include "framework/core/command.h"
#include "framework/core/shell.h"
#include "screen/screen_state.h"

namespace kovala_test {

struct HandlerDoubles {
    // The state and shell that the handlers should receive; a handler given another one
    // records "other" in place of "state" or "app".
    const kovala_desktop_lib::screen::ScreenState* expected_state = nullptr;
    const kovala_framework::Shell* expected_app = nullptr;

    // Off: the handlers answer null at once, recording nothing (for benchmarks).
    bool record_calls = true;

    // Called after recording; the default answers null.
    std::function<kovala_framework::CommandResult(const std::string& call_line)> answer;

    void record(std::string line);
    std::vector<std::string> take_calls();
    kovala_framework::CommandResult respond(const std::string& line);

  private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

HandlerDoubles& handler_doubles();

// "Move 0.5 0.5", "Down 0.1 0.2 \"left\"", ...: one event on one line.
std::string describe_event(const kovala_desktop_lib::commands::InputEvent& event);

}  // namespace kovala_test
