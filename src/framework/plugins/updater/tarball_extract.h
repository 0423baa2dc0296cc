#pragma once
// Unpacks an update tarball (plain or compressed) into an empty folder. Entries may be folders,
// regular files, hard links and symbolic links that stay inside the folder; absolute paths,
// "..", paths through a link, special files and links that lead outside are refused.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace kovala_framework::updater {

// The entry path relative to the folder ("./a//b/" -> "a/b"; "." -> ""), or nothing when it is
// absolute or climbs with "..".
std::optional<std::string> relative_entry_path(std::string_view path);

// Whether a symbolic link at `link_path` (relative) with this target stays inside the folder
// when read as plain path text.
bool link_target_stays_inside(std::string_view link_path, std::string_view target);

// Unpacks the tarball file. Refuses it once its contents add up to more than
// `max_unpacked_bytes`, and says so when the disk fills up first.
Result<void> extract_tarball(const std::filesystem::path& package,
                             const std::filesystem::path& destination,
                             std::uint64_t max_unpacked_bytes);

}  // namespace kovala_framework::updater
