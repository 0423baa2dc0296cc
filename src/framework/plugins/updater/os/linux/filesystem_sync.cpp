/*
 * Opens the folder only to get a descriptor on its file system, then asks Linux syncfs to flush
 * that whole file system; any failure is ignored.
 */
#include "framework/plugins/updater/os/filesystem_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace kovala_framework::updater::os {

void sync_filesystem_of(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace kovala_framework::updater::os
