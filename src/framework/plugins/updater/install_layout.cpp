/*
 * Maps a running executable to its install root, and to the path a relaunch starts, using the
 * version-folder prefix and the "current" link.
 */
#include "framework/plugins/updater/install_layout.h"

#include <unistd.h>

#include <optional>

namespace kovala_framework::updater {

namespace fs = std::filesystem;

namespace {

bool is_version_folder(const fs::path& folder) {
    return folder.filename().string().starts_with(kVersionFolderPrefix);
}

// The version folder an executable runs from, if any.
std::optional<fs::path> version_folder_of(const fs::path& executable) {
    auto folder = executable.parent_path();
    // Lets both <root>/kovala-desktop-1.2/app and <root>/kovala-desktop-1.2/bin/app lead to the
    // same version folder.
    if (folder.filename() == "bin" && is_version_folder(folder.parent_path())) {
        folder = folder.parent_path();
    }
    if (!is_version_folder(folder)) return std::nullopt;
    return folder;
}

}  // namespace

fs::path default_install_root(const fs::path& executable) {
    const auto version_folder = version_folder_of(executable);
    return version_folder ? version_folder->parent_path() : executable.parent_path();
}

fs::path relaunch_executable(const fs::path& executable) {
    const auto version_folder = version_folder_of(executable);
    if (!version_folder) return executable;
    const fs::path current = version_folder->parent_path() / kCurrentLinkName;
    std::error_code ec;
    // read_symlink fails when "current" is missing or is not a link; its target's last part must
    // also be a version folder name.
    const auto target = fs::read_symlink(current, ec);
    if (ec || !is_version_folder(target.filename())) return executable;
    // Example: <root>/kovala-desktop-1.2/bin/app is bin/app relative to its version folder, so the
    // candidate is <root>/current/bin/app, which resolves through whatever version the link now
    // names.
    const fs::path candidate = current / executable.lexically_relative(*version_folder);
    // The candidate must exist and be executable by this process; otherwise the running file is
    // started again.
    if (::access(candidate.c_str(), X_OK) != 0) return executable;
    return candidate;
}

}  // namespace kovala_framework::updater
