#include "framework/plugins/updater/os/running_executable.h"

namespace kovala_framework::updater::os {

std::optional<std::filesystem::path> running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace kovala_framework::updater::os
