#include "framework/plugins/updater/os/running_executable.h"

#include <sys/stat.h>

#include <string_view>

namespace kovala_framework::updater::os {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

}  // namespace

std::optional<std::filesystem::path> executable_behind(const std::filesystem::path& exe_link) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(exe_link, ec);
    if (ec) return std::nullopt;
    std::string text = path.string();
    if (!text.ends_with(kDeletedSuffix)) return path;
    // A file whose own name ends that way keeps its links; only a removed one has none.
    struct stat running {};
    if (::stat(exe_link.c_str(), &running) != 0 || running.st_nlink != 0) return path;
    text.erase(text.size() - kDeletedSuffix.size());
    return std::filesystem::path(text);
}

std::optional<std::filesystem::path> running_executable() {
    return executable_behind("/proc/self/exe");
}

}  // namespace kovala_framework::updater::os
