#pragma once
// One remote input event, as the page sends it under "event" of inject_input.
#include <string>
#include <variant>

namespace kovala_desktop_lib::commands {

struct Move {
    double x = 0;
    double y = 0;
};
struct Down {
    double x = 0;
    double y = 0;
    std::string button;
};
struct Up {
    double x = 0;
    double y = 0;
    std::string button;
};
struct Click {
    double x = 0;
    double y = 0;
    std::string button;
};
struct Scroll {
    double x = 0;
    double y = 0;
    double dy = 0;
};
struct Key {
    std::string action;
    std::string code;
};
struct Langtoggle {};

using InputEvent = std::variant<Move, Down, Up, Click, Scroll, Key, Langtoggle>;

}  // namespace kovala_desktop_lib::commands
