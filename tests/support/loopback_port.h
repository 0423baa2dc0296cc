#pragma once
// TCP ports on 127.0.0.1 that stand for a room server that cannot be reached: one bound but not
// listening refuses every connection; one listening accepts connections (the kernel does) and
// never answers them.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kovala_test {

class LoopbackPort {
  public:
    ~LoopbackPort() { close(fd_); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int port() const { return port_; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

  protected:
    explicit LoopbackPort(bool listening) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (listening) listen(fd_, 4);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
    int port_ = 0;
};

class RefusingPort : public LoopbackPort {
  public:
    RefusingPort() : LoopbackPort(false) {}
};

class SilentServer : public LoopbackPort {
  public:
    SilentServer() : LoopbackPort(true) {}
    // True once a client's connection waits to be accepted.
    bool wait_for_client(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        pollfd readable{fd(), POLLIN, 0};
        return poll(&readable, 1, static_cast<int>(limit.count())) == 1;
    }
    // The next client's connection, once one waits; -1 if none comes.
    int accept_client() const {
        if (!wait_for_client()) return -1;
        return accept(fd(), nullptr, nullptr);
    }
};

}  // namespace kovala_test
