#pragma once
// Where versions live in an install root, the folder the updater installs into:
//
//   <root>/kovala-desktop-<version>/   one unpacked package per version
//   <root>/current -> kovala-desktop-<version>   relative link to the version in use
//
// The updater and the relaunch both read the root from the running executable here, so a
// relaunch starts the version an install put in place.
#include <filesystem>
#include <string_view>

namespace kovala_framework::updater {

inline constexpr std::string_view kVersionFolderPrefix = "kovala-desktop-";
inline constexpr std::string_view kCurrentLinkName = "current";

// The install root for an executable at `executable`: the parent of its version folder when it
// runs from one (<root>/kovala-desktop-*/[bin/]exe), else the folder holding the executable.
std::filesystem::path default_install_root(const std::filesystem::path& executable);

// What a relaunch of the copy running from `executable` starts: the same file under
// <root>/current when the copy runs from a version folder and "current" names one that holds
// that file, else `executable` itself.
std::filesystem::path relaunch_executable(const std::filesystem::path& executable);

}  // namespace kovala_framework::updater
