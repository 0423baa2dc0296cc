#include "framework/pageapi/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kovala_framework {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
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

std::string because(const char* what) {
    return std::string(what) + std::strerror(errno);
}

// Opening is itself an act on a FIFO (it releases a writer waiting for a reader) or a device
// (some arm, reset or rewind on open): a descriptor that only names the file comes first, and
// the file is opened for reading only once it is known to be a regular one. Links are followed,
// descriptor links under /proc included; what they lead to is what is judged.
Result<FileDescriptor> open_regular(const std::string& path) {
    const FileDescriptor named(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (named.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail("");
        return fail(because("the file could not be opened: "));
    }
    struct stat judged {};
    if (::fstat(named.get(), &judged) != 0) return fail(because("the file could not be read: "));
    if (!S_ISREG(judged.st_mode)) return fail("not a regular file");
    // The same inode, opened anew through the descriptor; the path is not looked up again, so
    // nothing put in its place since can be opened instead. Non-blocking, so a lease held by
    // another process answers at once rather than stalling the caller.
    const std::string same = "/proc/self/fd/" + std::to_string(named.get());
    FileDescriptor fd(::open(same.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return fail(because("the file could not be opened: "));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(because("the file could not be read: "));
    if (opened.st_dev != judged.st_dev || opened.st_ino != judged.st_ino)
        return fail("the file changed while it was being opened");
    return fd;
}

}  // namespace

Result<Bytes> read_regular_file(const std::string& path, std::size_t max_bytes) {
    auto opened = open_regular(path);
    if (!opened) return fail(opened.error());
    const FileDescriptor fd = std::move(opened).value();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(because("the file could not be read: "));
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
            return fail(because("the file could not be read: "));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace kovala_framework
