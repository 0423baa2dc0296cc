#pragma once
// Flushing written files to disk before they are published by a rename.
#include <filesystem>

namespace kovala_framework::updater::os {

// Writes out the file data and entries of the file system that holds `folder`. Best effort:
// a failure here only weakens crash safety, so it is not reported.
void sync_filesystem_of(const std::filesystem::path& folder);

}  // namespace kovala_framework::updater::os
