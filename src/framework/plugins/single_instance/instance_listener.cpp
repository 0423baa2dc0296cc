/*
 * Accepts local stream connections for the single-instance hand-over. listen binds an owner-only
 * socket file and makes a wake pipe. serve polls the pipe, the socket and each open client, and
 * passes the handler whatever a client sent before closing. stop writes to the pipe so serve
 * returns at its next poll; unlink_socket removes the socket file. Clients of another user,
 * clients beyond max_connections, oversized messages and connections past their deadline are
 * dropped with nothing passed on.
 */
#include "framework/plugins/single_instance/instance_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/plugins/single_instance/file_owner.h"
#include "framework/plugins/single_instance/peer_credentials.h"

namespace kovala_framework {

namespace {

using Clock = std::chrono::steady_clock;

// The bytes received so far, and the instant after which the connection is dropped unfinished.
struct Connection {
    FileDescriptor socket;
    std::string data;
    Clock::time_point deadline;
};

// More: nothing further for now. Complete: the client closed its end, so data is the whole
// message. Drop: a read error or too many bytes.
enum class ReadOutcome { More, Complete, Drop };

// Reads until the socket would block, so one wake from poll takes in everything already buffered.
ReadOutcome read_available(Connection& connection, std::size_t max_bytes) {
    char buffer[16384];
    while (true) {
        const ssize_t n = ::recv(connection.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return ReadOutcome::Complete;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::More : ReadOutcome::Drop;
        }
        connection.data.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so data can pass max_bytes by up to one buffer before it is
        // dropped.
        if (connection.data.size() > max_bytes) return ReadOutcome::Drop;
    }
}

}  // namespace

Result<std::unique_ptr<InstanceListener>> InstanceListener::listen(const std::string& path,
                                                                   ListenerLimits limits) {
    auto address = local_address(path);
    if (!address) return fail(path + " is too long for a local socket");
    std::unique_ptr<InstanceListener> listener(new InstanceListener());
    listener->limits_ = limits;
    listener->path_ = path;
    listener->socket_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener->socket_) return fail(std::string("no socket: ") + std::strerror(errno));
    // Set before bind, so the socket file never exists with wider access.
    if (!restrict_socket_to_owner(listener->socket_.get())) {
        return fail(std::string("socket mode: ") + std::strerror(errno));
    }
    ::unlink(path.c_str());
    if (::bind(listener->socket_.get(), reinterpret_cast<const sockaddr*>(&*address),
               sizeof *address) != 0) {
        return fail(path + ": " + std::strerror(errno));
    }
    // The socket file is removed on failure, so no file is left bound to a socket that does not
    // listen.
    if (!restrict_to_owner(path) || ::listen(listener->socket_.get(), 16) != 0) {
        const std::string why = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return fail(why);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    listener->wake_read_ = FileDescriptor(wake[0]);
    listener->wake_write_ = FileDescriptor(wake[1]);
    return listener;
}

InstanceListener::~InstanceListener() = default;

// The byte is never read, so the pipe stays readable and serve returns from every later poll too.
void InstanceListener::stop() {
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
}

void InstanceListener::unlink_socket() {
    ::unlink(path_.c_str());
}

void InstanceListener::serve(const MessageHandler& handler) {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (true) {
        const auto now = Clock::now();
        // Connections past their deadline are dropped before each poll, along with their partial
        // data.
        std::erase_if(connections, [&](const Connection& c) { return c.deadline <= now; });
        // The wait is up to the nearest deadline, rounded up so poll does not wake just short of
        // it (2.3 ms left waits 3 ms). With no connections it is -1, waiting until something
        // arrives.
        int timeout_ms = -1;
        for (const Connection& c : connections) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
        }
        // fds[0] is the wake pipe, fds[1] the listening socket, and fds[i + 2] connection i, the
        // offset used below.
        fds.assign({{wake_read_.get(), POLLIN, 0}, {socket_.get(), POLLIN, 0}});
        for (const Connection& c : connections) fds.push_back({c.socket.get(), POLLIN, 0});
        const int polled = ::poll(fds.data(), fds.size(), timeout_ms);
        if (polled < 0 && errno == EINTR) continue;
        // A wake byte or a poll failure other than EINTR ends serving; open connections are
        // discarded with the vector.
        if (polled < 0 || (fds[0].revents & POLLIN)) return;

        // Gathered newest first; handed on in the order the clients connected.
        std::vector<std::string> complete;
        // Walked backwards, so erasing connection i shifts none still to be visited and fds[i + 2]
        // still matches.
        for (std::size_t i = connections.size(); i-- > 0;) {
            // Any event, hang-up or error included, leads to a read, which then reports the close
            // or the error.
            if (!fds[i + 2].revents) continue;
            const ReadOutcome outcome = read_available(connections[i], limits_.max_message_bytes);
            if (outcome == ReadOutcome::More) continue;
            if (outcome == ReadOutcome::Complete)
                complete.push_back(std::move(connections[i].data));
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[1].revents & POLLIN) {
            FileDescriptor client(
                ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            // A peer whose user cannot be learned counts as another user.
            const auto peer = client ? peer_user_id(client.get()) : std::nullopt;
            if (peer && *peer == current_user_id() &&
                connections.size() < limits_.max_connections) {
                // The deadline runs from acceptance, not from the first byte.
                connections.push_back(
                    {std::move(client), {}, Clock::now() + limits_.connection_deadline});
            }
        }
        // Reversed to connection order: A then B completing in one round gives complete = [B, A],
        // and the handler sees A first.
        for (auto it = complete.rbegin(); it != complete.rend(); ++it) handler(std::move(*it));
    }
}

}  // namespace kovala_framework
