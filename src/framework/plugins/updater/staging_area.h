#pragma once
// The private working folder of one update attempt, beside the installed versions:
//
//   <root>/.kovala-desktop-<version>.staging-XXXXXX/
//       package     the downloaded package
//       unpacked/   its contents, until they are moved into place
//
// The folder is locked while its owner lives and removed when the owner lets go. A process that
// dies mid-way leaves it behind unlocked; remove_leftover_staging() clears such folders, and
// never one that a live attempt (of this or another process) still holds.
#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/core/result.h"
#include "framework/plugins/updater/os/folder_lock.h"

namespace kovala_framework::updater {

class StagingArea {
  public:
    static Result<std::shared_ptr<StagingArea>> create(const std::filesystem::path& root,
                                                       std::string_view version);
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;
    ~StagingArea();

    const std::filesystem::path& path() const { return path_; }

  private:
    StagingArea(std::filesystem::path path, os::FolderLock lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}
    std::filesystem::path path_;
    os::FolderLock lock_;
};

// Whether a root entry's name is one of our staging folders'.
bool is_staging_name(std::string_view name);

// Removes the staging folders in `root` that no live attempt holds; touches nothing else.
// Returns how many it removed.
std::size_t remove_leftover_staging(const std::filesystem::path& root);

}  // namespace kovala_framework::updater
