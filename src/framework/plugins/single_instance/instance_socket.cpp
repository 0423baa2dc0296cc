/*
 * Finds where the hand-over socket lives and carries a starting copy's message to a running one.
 * instance_socket_path uses $XDG_RUNTIME_DIR, or creates a folder of this user's own under $TMPDIR
 * or /tmp, and either folder must pass check_private_directory before a socket name is returned.
 * hand_over checks the socket file's kind and owner, connects, checks the peer's user, then sends
 * under a time limit. Its answer tells the caller whether a running copy took the message or this
 * copy should listen itself.
 */
#include "framework/plugins/single_instance/instance_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/plugins/single_instance/file_owner.h"
#include "framework/plugins/single_instance/local_socket.h"
#include "framework/plugins/single_instance/peer_credentials.h"

namespace kovala_framework {

namespace {

// Split below into whole seconds and microseconds for a timeval: 2000 ms gives {2, 0}.
constexpr int kSendTimeoutMs = 2000;

}  // namespace

Result<void> check_private_directory(const std::string& directory) {
    auto facts = file_facts(directory);
    if (!facts) return fail(facts.error());
    // An empty optional means lstat found nothing at the path.
    if (!facts.value()) return fail(directory + " does not exist");
    const FileFacts& found = *facts.value();
    // file_facts uses lstat, so a symbolic link reports its own kind and is refused here instead
    // of being followed.
    if (found.kind != FileKind::Directory) return fail(directory + " is not a directory");
    if (found.owner != current_user_id()) {
        return fail(directory + " belongs to user " + std::to_string(found.owner));
    }
    // 077 keeps only the group and other bits: mode 0750 leaves 050 and is refused, while 0700
    // leaves 0 and passes.
    if (found.permissions & 077) return fail(directory + " is open to other users");
    return {};
}

Result<std::string> instance_socket_path(const std::string& bundle_identifier) {
    std::string directory;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        directory = runtime;
    } else {
        const char* temporary = std::getenv("TMPDIR");
        directory = std::string(temporary && *temporary ? temporary : "/tmp") + "/" +
                    bundle_identifier + "-" + std::to_string(current_user_id());
        // A false answer means the folder already existed, which is not an error here; the check
        // below decides whether an existing folder is acceptable.
        auto created = create_private_directory(directory);
        if (!created) return fail(created.error());
    }
    auto checked = check_private_directory(directory);
    if (!checked) return fail(checked.error());
    return directory + "/" + bundle_identifier + ".instance";
}

Result<HandOver> hand_over(const std::string& path, const std::string& message) {
    auto facts = file_facts(path);
    if (!facts) return fail(facts.error());
    // With no file at the path there is nothing to connect to, so this copy should become the
    // listener.
    if (!facts.value()) return HandOver::NobodyListens;
    if (facts.value()->kind != FileKind::Socket) return fail(path + " is not a socket");
    if (facts.value()->owner != current_user_id()) {
        return fail(path + " belongs to user " + std::to_string(facts.value()->owner));
    }
    auto address = local_address(path);
    if (!address) return fail(path + " is too long for a local socket");
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return fail(std::string("no socket: ") + std::strerror(errno));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
        0) {
        // ECONNREFUSED is a socket file with nobody listening behind it; ENOENT is the file
        // vanishing between lstat and connect. Both let this copy take over.
        if (errno == ECONNREFUSED || errno == ENOENT) return HandOver::NobodyListens;
        return fail(path + ": " + std::strerror(errno));
    }
    // The file's owner was checked above; this checks the process actually serving the socket. A
    // failed credential query counts as a stranger.
    const auto peer = peer_user_id(socket.get());
    if (!peer || *peer != current_user_id()) {
        return fail(path + " is served by " +
                    (peer ? "user " + std::to_string(*peer) : std::string("an unknown user")));
    }
    // A copy that stops reading must not hold this start forever.
    timeval limit{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (!send_all(socket.get(), message)) {
        return fail(path + ": the running copy did not take the hand-over");
    }
    ::shutdown(socket.get(), SHUT_WR);
    return HandOver::Delivered;
}

}  // namespace kovala_framework
