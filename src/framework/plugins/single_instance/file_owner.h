#pragma once
// Owners and kinds of files, as the hand-over socket's checks need them.
#include <optional>
#include <string>

#include "framework/core/result.h"
#include "framework/plugins/single_instance/peer_credentials.h"

namespace kovala_framework {

enum class FileKind { Directory, Socket, Link, Other };

struct FileFacts {
    FileKind kind = FileKind::Other;
    UserId owner = 0;
    unsigned permissions = 0;  // the nine rwx bits
};

// Facts about `path` itself (a link is not followed); none when it does not exist.
Result<std::optional<FileFacts>> file_facts(const std::string& path);

// Creates `path` as a directory that only the current user may enter (mode 0700).
// Fails when the directory can't be made; an existing one is left alone (answers false).
Result<bool> create_private_directory(const std::string& path);

// Gives the socket file at `path` (or a socket before it is bound) owner-only access.
bool restrict_to_owner(const std::string& path);
bool restrict_socket_to_owner(int socket);

}  // namespace kovala_framework
