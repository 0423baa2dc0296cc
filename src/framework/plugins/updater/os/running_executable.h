#pragma once
// Where the running program's executable lives.
#include <filesystem>
#include <optional>

namespace kovala_framework::updater::os {

std::optional<std::filesystem::path> running_executable();

}  // namespace kovala_framework::updater::os
