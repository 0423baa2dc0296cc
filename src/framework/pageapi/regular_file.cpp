#include "framework/pageapi/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kovala_framework {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string too_large(std::size_t max_bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    return "the file is larger than " + (max_bytes % kMiB == 0
                                             ? std::to_string(max_bytes / kMiB) + " MiB"
                                             : std::to_string(max_bytes) + " bytes");
}

}  // namespace

Result<Bytes> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // Non-blocking, so that opening a FIFO or a device returns at once; a regular file reads the
    // same either way.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail("");
        return fail(std::string("the file could not be opened: ") + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(std::string("the file could not be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(too_large(max_bytes));
    // Some files (under /proc) state no size: read until the end, but never past the limit.
    Bytes bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) return fail(too_large(max_bytes));
            bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("the file could not be read: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace kovala_framework
