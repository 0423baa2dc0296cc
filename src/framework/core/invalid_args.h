#pragma once
// The one text every command answers when an argument from the page can't be used:
// "invalid args `{key}` for command `{command}`: {why}".
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace kovala_framework {

inline std::string invalid_args_text(std::string_view key, std::string_view command,
                                     std::string_view why) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += why;
    return text;
}

inline Error invalid_args(std::string_view key, std::string_view command, std::string_view why) {
    return fail(invalid_args_text(key, command, why));
}

}  // namespace kovala_framework
