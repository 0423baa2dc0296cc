#include "framework/qt/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "framework/core/runtime.h"
#include "framework/qt/builder.h"

namespace kovala_framework {

namespace {

constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
constexpr int kReadTimeoutMs = 2000;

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

bool fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool write_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one hand-over message until the peer closes; bounded in size and time.
std::optional<std::string> read_message(int fd) {
    std::string data;
    char buffer[4096];
    while (data.size() <= kMaxMessageBytes) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kReadTimeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

std::string single_instance_socket_path(const std::string& bundle_identifier) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return std::string(runtime) + "/" + bundle_identifier + ".instance";
    }
    return "/tmp/" + bundle_identifier + "-" + std::to_string(::getuid()) + ".instance";
}

struct SingleInstancePlugin::Listener {
    FileDescriptor socket;
    FileDescriptor wake_read;
    FileDescriptor wake_write;
    std::string path;

    void stop() {
        if (wake_write) {
            const char byte = 0;
            [[maybe_unused]] auto n = ::write(wake_write.get(), &byte, 1);
        }
    }

    static void serve(const std::shared_ptr<Listener>& self, const ShellHandle& shell,
                      const SecondInstanceHandler& handler) {
        while (true) {
            pollfd fds[2] = {{self->socket.get(), POLLIN, 0}, {self->wake_read.get(), POLLIN, 0}};
            const int polled = ::poll(fds, 2, -1);
            if (polled < 0 && errno == EINTR) continue;
            if (polled < 0 || (fds[1].revents & POLLIN)) return;
            FileDescriptor client(::accept4(self->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client || !peer_is_this_user(client.get())) continue;
            auto message = read_message(client.get());
            if (!message) continue;
            std::vector<std::string> args;
            std::string cwd;
            try {
                const Json parsed = Json::parse(*message);
                for (const auto& arg : parsed.at("args")) args.push_back(arg.get<std::string>());
                cwd = parsed.at("cwd").get<std::string>();
            } catch (const Json::exception&) {
                continue;
            }
            handler(shell, std::move(args), std::move(cwd));
        }
    }
};

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceHandler handler)
    : handler_(std::move(handler)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
    if (!listener_) return;
    listener_->stop();
    // Removed now, not when the listener's task ends, so that a copy started right after this
    // one (a restart) becomes the listening one.
    ::unlink(listener_->path.c_str());
}

bool hand_over_to_running_copy(const std::string& bundle_identifier) {
    sockaddr_un address{};
    if (!fill_address(single_instance_socket_path(bundle_identifier), address)) return true;
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe &&
        ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        Json message;
        auto arguments = process_arguments();
        message["args"] = arguments;
        std::error_code ignored;
        message["cwd"] = std::filesystem::current_path(ignored).string();
        write_all(probe.get(), message.dump(-1, ' ', false, Json::error_handler_t::replace));
        ::shutdown(probe.get(), SHUT_WR);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return !probe || errno == ECONNREFUSED || errno == ENOENT;
}

Result<void> SingleInstancePlugin::initialize(const ShellHandle& shell) {
    const std::string path =
        single_instance_socket_path(shell->context().settings.bundle_identifier);
    sockaddr_un address{};
    if (!fill_address(path, address)) return {};  // no socket possible: run without listening

    // A running copy takes the hand-over and this copy ends there.
    if (!hand_over_to_running_copy(shell->context().settings.bundle_identifier)) return {};

    // Nobody listens: a stale socket from a crashed copy is removed, then this copy listens.
    ::unlink(path.c_str());
    auto listener = std::make_shared<Listener>();
    listener->path = path;
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return {};
    const mode_t previous_mask = ::umask(0077);
    const int bound = ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(previous_mask);
    if (bound != 0 || ::listen(socket.get(), 8) != 0) return {};
    listener->socket = std::move(socket);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return {};
    listener->wake_read = FileDescriptor(wake[0]);
    listener->wake_write = FileDescriptor(wake[1]);
    listener_ = listener;
    Runtime::shared().spawn(
        [listener, shell, handler = handler_] { Listener::serve(listener, shell, handler); });
    return {};
}

}  // namespace kovala_framework
