#pragma once
// Small pieces for local stream sockets: an owned descriptor, an address from a path, a send
// that writes everything.
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

namespace kovala_framework {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// None when the path does not fit a local socket address.
std::optional<sockaddr_un> local_address(const std::string& path);

// Writes all of `data`; false on an error or a send timeout.
bool send_all(int socket, const std::string& data);

}  // namespace kovala_framework
