#pragma once
// Where a bundle's hand-over socket lives for the current user, and the starting copy's side of
// the hand-over. Nothing is handed to a socket file or a peer of another user.
#include <string>

#include "framework/core/result.h"

namespace kovala_framework {

// In $XDG_RUNTIME_DIR when set, else in a directory of this user's own under $TMPDIR (or /tmp):
// "<bundle identifier>-<uid>". Either directory must belong to this user and be closed to
// everyone else; otherwise the answer says why not.
Result<std::string> instance_socket_path(const std::string& bundle_identifier);

// Why `directory` can't hold the socket, if it can't: not this user's, open to others, a link.
Result<void> check_private_directory(const std::string& directory);

enum class HandOver {
    Delivered,     // a running copy took the message
    NobodyListens  // no socket, or a stale one: this copy should listen
};

// Sends `message` to the copy listening at `path`, once the socket file and the peer are known
// to be this user's. Refusals and failures answer an error.
Result<HandOver> hand_over(const std::string& path, const std::string& message);

}  // namespace kovala_framework
