#pragma once
// The release manifest that the update endpoint serves:
//   {"version": "1.2.3", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "notes" and "pub_date" may be absent. "signature" is the minisign signature file, base64
// encoded (its plain text is accepted too).
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/app_context.h"
#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework::updater {

// The platforms key under which this build looks for its package.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct PlatformPackage {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    SemanticVersion version;
    std::string version_text;  // as the manifest spells it
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    Json raw;
};

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

Result<PlatformPackage> platform_package(const ReleaseManifest& manifest,
                                         std::string_view key = kPlatformKey);

}  // namespace kovala_framework::updater
