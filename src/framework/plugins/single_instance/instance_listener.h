#pragma once
// The running copy's side of the hand-over: a socket that only this user can reach, serving many
// connections at once. Each connection has an overall deadline and a size limit, so a slow or
// idle client delays no other start.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/result.h"
#include "framework/plugins/single_instance/local_socket.h"

namespace kovala_framework {

struct ListenerLimits {
    std::chrono::milliseconds connection_deadline{2000};
    std::size_t max_message_bytes = 1024 * 1024;
    std::size_t max_connections = 32;
};

class InstanceListener {
  public:
    using MessageHandler = std::function<void(std::string message)>;

    // Binds and listens at `path` (a stale socket there is replaced). The socket file gets mode
    // 0600 without touching the process's umask.
    static Result<std::unique_ptr<InstanceListener>> listen(const std::string& path,
                                                            ListenerLimits limits = {});
    ~InstanceListener();

    // Calls `handler` with each complete message (what a client sent before it closed its
    // side), one at a time, until stop() is called. Runs on the calling thread.
    void serve(const MessageHandler& handler);
    // Makes serve() return soon; safe from any thread.
    void stop();
    // Removes the socket file so that a copy started next listens in its place.
    void unlink_socket();

  private:
    InstanceListener() = default;
    ListenerLimits limits_;
    std::string path_;
    FileDescriptor socket_;
    FileDescriptor wake_read_;
    FileDescriptor wake_write_;
};

}  // namespace kovala_framework
