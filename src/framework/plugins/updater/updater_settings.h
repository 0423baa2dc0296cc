#pragma once
// The updater's entry in the application's plugin settings:
//   {"endpoints": ["https://.../latest.json"], "pubkey": "<base64 minisign public-key file>",
//    "windows": {"installMode": "passive"}, "installRoot": "/opt/kovala"}
// "windows" only concerns the Windows installer and is ignored here. "installRoot" is optional;
// without it the installation is found from the running executable. Optional limits, each a
// positive whole number, replace the defaults below: "maxPackageBytes", "maxUnpackedBytes",
// "manifestTimeoutSecs", "downloadTimeoutSecs" (whole transfers) and "stallTimeoutSecs" (the
// longest silence from the server).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework::updater {

struct UpdateLimits {
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    std::uint64_t max_unpacked_bytes = 4ull * 1024 * 1024 * 1024;
    std::chrono::seconds manifest_timeout{30};
    std::chrono::seconds download_timeout{30 * 60};
    std::chrono::seconds stall_timeout{30};
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::optional<std::filesystem::path> install_root;
    UpdateLimits limits{};
};

Result<UpdaterSettings> parse_updater_settings(const Json& json);

}  // namespace kovala_framework::updater
