#pragma once
// The web engine refuses to start as root with its sandbox on, and then no window ever shows.
#include <optional>
#include <string>

namespace kovala_framework {

// Called before the QApplication exists. As root, and unless the environment already decides
// the sandbox, turns it off and returns the line that says so; otherwise nothing.
std::optional<std::string> allow_web_engine_as_root();

}  // namespace kovala_framework
