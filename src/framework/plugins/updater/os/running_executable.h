#pragma once
// Where the running program's executable lives.
#include <filesystem>
#include <optional>

namespace kovala_framework::updater::os {

std::optional<std::filesystem::path> running_executable();

// The path of the executable that the link `exe_link` (/proc/<pid>/exe) stands for. When the
// file was replaced or removed while the program ran (a package manager or a rebuild renames a
// new file over it), the link names the old file with " (deleted)" added; the path without that
// suffix is where the program's file stands now, if anywhere.
std::optional<std::filesystem::path> executable_behind(const std::filesystem::path& exe_link);

}  // namespace kovala_framework::updater::os
