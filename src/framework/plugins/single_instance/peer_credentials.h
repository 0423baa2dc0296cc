#pragma once
// Who is at the other end of a local socket.
#include <optional>

namespace kovala_framework {

using UserId = unsigned;

UserId current_user_id();
// The user of the process that made the connected local socket `socket`, if the system says.
std::optional<UserId> peer_user_id(int socket);

}  // namespace kovala_framework
