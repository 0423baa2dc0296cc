/*
 * Reports this process's real user id, and through Linux's SO_PEERCRED the user id of the process
 * at the other end of a connected local socket.
 */
#include "framework/plugins/single_instance/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kovala_framework {

UserId current_user_id() {
    return ::getuid();
}

std::optional<UserId> peer_user_id(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

}  // namespace kovala_framework
