#pragma once
// The updater's entry in the application's plugin settings:
//   {"endpoints": ["https://.../latest.json"], "pubkey": "<base64 minisign public-key file>",
//    "windows": {"installMode": "passive"}, "installRoot": "/opt/kovala"}
// "windows" only concerns the Windows installer and is ignored here. "installRoot" is optional;
// without it the installation is found from the running executable.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework::updater {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::optional<std::filesystem::path> install_root;
};

Result<UpdaterSettings> parse_updater_settings(const Json& json);

}  // namespace kovala_framework::updater
