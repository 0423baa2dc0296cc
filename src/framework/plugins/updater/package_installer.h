#pragma once
// Installs a verified package into the installation folder (the "install root"):
//
//   <root>/kovala-desktop-<version>/   one unpacked package per version
//   <root>/current -> kovala-desktop-<version>   relative link to the version in use
//
// The package is a tarball whose entries are the contents of the version folder. It is unpacked
// inside its staging folder (see staging_area.h), renamed to its version folder, and then
// "current" is replaced in one rename() by a freshly made link. Until that last rename the
// installation in use is untouched, and every failure removes what the attempt made. Older
// version folders stay, so the running copy keeps its files.
//
// Installations into one root run one at a time, across threads and processes, and one never
// moves "current" back to an older version than the one it points at.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "framework/plugins/updater/install_layout.h"
#include "framework/plugins/updater/verified_package.h"

namespace kovala_framework::updater {

inline constexpr std::uint64_t kDefaultMaxUnpackedBytes = 4ull * 1024 * 1024 * 1024;

// `version` is a validated semantic version text; returns the new version folder. Staging
// folders that earlier attempts left behind are cleared first. The package is used up: its
// staging folder is gone when the call returns, whether the package was installed or refused.
Result<std::filesystem::path> install_package(
    VerifiedPackage package, const std::filesystem::path& root, std::string_view version,
    std::uint64_t max_unpacked_bytes = kDefaultMaxUnpackedBytes);

}  // namespace kovala_framework::updater
