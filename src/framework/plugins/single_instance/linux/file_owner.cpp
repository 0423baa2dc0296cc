#include "framework/plugins/single_instance/file_owner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kovala_framework {

Result<std::optional<FileFacts>> file_facts(const std::string& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) return std::optional<FileFacts>();
        return fail(path + ": " + std::strerror(errno));
    }
    FileFacts result;
    if (S_ISDIR(facts.st_mode)) {
        result.kind = FileKind::Directory;
    } else if (S_ISSOCK(facts.st_mode)) {
        result.kind = FileKind::Socket;
    } else if (S_ISLNK(facts.st_mode)) {
        result.kind = FileKind::Link;
    }
    result.owner = facts.st_uid;
    result.permissions = facts.st_mode & 0777;
    return std::optional<FileFacts>(result);
}

Result<bool> create_private_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the directory is new and ours.
        if (::chmod(path.c_str(), 0700) != 0) return fail(path + ": " + std::strerror(errno));
        return true;
    }
    if (errno == EEXIST) return false;
    return fail(path + ": " + std::strerror(errno));
}

bool restrict_to_owner(const std::string& path) {
    return ::chmod(path.c_str(), 0600) == 0;
}

bool restrict_socket_to_owner(int socket) {
    // A local socket bound later takes this mode (less the umask) for its file.
    return ::fchmod(socket, 0600) == 0;
}

}  // namespace kovala_framework
