/*
 * Implements FolderLock with flock on a descriptor of the folder itself, so the lock lasts as long
 * as that descriptor stays open. acquire blocks until the lock is free, while try_acquire adds
 * LOCK_NB and gives up at once. Both close the descriptor when locking fails, so a failed attempt
 * holds nothing.
 */
#include "framework/plugins/updater/os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kovala_framework::updater::os {

namespace {

int open_folder(const std::filesystem::path& folder) {
    // O_NOFOLLOW refuses a symbolic link as the last path part, so the lock is never taken on a
    // link's target.
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int lock(int fd, int how) {
    int result;
    do {
        result = ::flock(fd, how);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::optional<FolderLock> FolderLock::acquire(const std::filesystem::path& folder) {
    const int fd = open_folder(folder);
    if (fd < 0) return std::nullopt;
    if (lock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

std::optional<FolderLock> FolderLock::try_acquire(const std::filesystem::path& folder) {
    const int fd = open_folder(folder);
    if (fd < 0) return std::nullopt;
    if (lock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor releases its lock before this object takes over the other's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::still_at(const std::filesystem::path& folder) const {
    struct stat held {};
    struct stat named {};
    // Compares the device and inode of the held folder with those of what the path names now; with
    // lstat, a link put in the folder's place never matches.
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(folder.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace kovala_framework::updater::os
