#pragma once
// An exclusive advisory lock on a folder, held for the object's life and released by the
// operating system when the process ends, however it ends. Two locks on the same folder
// exclude each other across processes and across threads of one process.
#include <filesystem>
#include <optional>

namespace kovala_framework::updater::os {

class FolderLock {
  public:
    // Waits for the lock; nothing when the folder cannot be opened.
    static std::optional<FolderLock> acquire(const std::filesystem::path& folder);
    // Nothing when the folder cannot be opened or someone else holds it.
    static std::optional<FolderLock> try_acquire(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Whether `folder` still names the folder this lock holds (it may have been removed or
    // replaced between opening and locking).
    bool still_at(const std::filesystem::path& folder) const;

  private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kovala_framework::updater::os
