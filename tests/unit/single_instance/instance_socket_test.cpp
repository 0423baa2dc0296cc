/*
 * Tests instance_socket_path and hand_over. instance_socket_path picks the socket's location in
 * XDG_RUNTIME_DIR, or else in a per-user directory under TMPDIR that it creates; hand_over sends
 * one message to a running instance. The path tests set the environment through ScopedEnv and
 * check that a directory open to others, a symlink, a plain file or a directory owned by someone
 * else is refused with a message naming it. The hand-over tests check that a missing or stale
 * socket means nobody listens and, when run as root, that a socket file or peer of another user is
 * refused before any message byte is sent.
 */
#include "framework/plugins/single_instance/instance_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "framework/plugins/single_instance/instance_listener.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "unit/single_instance/temp_directory.h"

namespace kovala_framework {
namespace {

using kovala_test::ScopedEnv;
using testing_support::TempDirectory;

// A uid other than this process's, used as an owner by the root-only tests.
constexpr uid_t kOtherUser = 65534;
// Longer than the helper's own 60 s limits, so that it says what it missed first.
constexpr std::chrono::seconds kLineLimit{90};

// Tests that change owners or run as another user need an effective uid of 0 and skip otherwise.
bool is_root() {
    return ::geteuid() == 0;
}

TEST(InstanceSocketPath, FallbackIsAPrivateDirectoryOfThisUser) {
    TempDirectory temp;
    ::chmod(temp.path().c_str(), 01777);  // shared like /tmp
    // With XDG_RUNTIME_DIR cleared, the path falls back to TMPDIR.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    // The directory is named after the id and uid, for example com.example.app-1000 for uid 1000,
    // and holds <id>.instance.
    const std::string directory = temp.path() + "/com.example.app-" + std::to_string(::getuid());

    auto path = instance_socket_path("com.example.app");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path.value(), directory + "/com.example.app.instance");
    struct stat facts {};
    ASSERT_EQ(::lstat(directory.c_str(), &facts), 0);
    EXPECT_TRUE(S_ISDIR(facts.st_mode));
    // The created directory is exactly 0700 and owned by the caller, even though its parent is
    // world-writable.
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    EXPECT_EQ(facts.st_uid, ::getuid());
    // A second start finds the same directory and accepts it.
    EXPECT_TRUE(instance_socket_path("com.example.app"));
}

TEST(InstanceSocketPath, RefusesADirectoryOthersControl) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& directory, const std::string& temp);
        const char* why;
    };
    // Each case first makes the per-user directory wrong in one way. The error is the directory's
    // path followed by the reason.
    const Case cases[] = {
        {"open to others",
         [](const std::string& d, const std::string&) {
             ::mkdir(d.c_str(), 0700);
             ::chmod(d.c_str(), 0777);
         },
         "is open to other users"},
        {"group may enter",
         [](const std::string& d, const std::string&) {
             ::mkdir(d.c_str(), 0700);
             ::chmod(d.c_str(), 0750);
         },
         "is open to other users"},
        {"a link to a private directory",
         [](const std::string& d, const std::string& t) {
             // The link points at a private 0700 directory, yet it is refused as not a directory,
             // so the check does not follow the link.
             const std::string target = t + "/elsewhere";
             ::mkdir(target.c_str(), 0700);
             // The result is unused; had the link failed, the error checked below would differ.
             [[maybe_unused]] int linked = ::symlink(target.c_str(), d.c_str());
         },
         "is not a directory"},
        {"a plain file",
         [](const std::string& d, const std::string&) {
             if (FILE* f = std::fopen(d.c_str(), "w")) std::fclose(f);
         },
         "is not a directory"},
    };
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    // A fresh TMPDIR for each case, so no case sees another's directory.
    for (const Case& c : cases) {
        TempDirectory temp;
        ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
        const std::string directory = temp.path() + "/app-" + std::to_string(::getuid());
        c.prepare(directory, temp.path());
        auto path = instance_socket_path("app");
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error(), directory + " " + c.why) << c.name;
    }
}

TEST(InstanceSocketPath, FallbackOfAnotherUserIsRefused) {
    // Giving the directory to another user needs root.
    if (!is_root()) GTEST_SKIP() << "needs root to give the directory away";
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    TempDirectory temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const std::string directory = temp.path() + "/app-" + std::to_string(::getuid());
    ASSERT_EQ(0, ::mkdir(directory.c_str(), 0700));
    ASSERT_EQ(0, ::chown(directory.c_str(), kOtherUser, kOtherUser));
    auto path = instance_socket_path("app");
    ASSERT_FALSE(path);
    // The error names the uid that owns the directory.
    EXPECT_EQ(path.error(), directory + " belongs to user 65534");
}

TEST(InstanceSocketPath, RuntimeDirectoryMustBePrivateToo) {
    TempDirectory temp;
    ::chmod(temp.path().c_str(), 0777);
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    auto path = instance_socket_path("app");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), temp.path() + " is open to other users");
    ::chmod(temp.path().c_str(), 0700);
    path = instance_socket_path("app");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path.value(), temp.path() + "/app.instance");
}

TEST(HandOver, NobodyListensWithoutASocketOrWithAStaleOne) {
    TempDirectory temp;
    const std::string path = temp.path() + "/app.instance";
    // With no file at all the result is NobodyListens, a value rather than an error.
    auto handed = hand_over(path, "{}");
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed.value(), HandOver::NobodyListens);
    {
        auto listener = InstanceListener::listen(path);
        ASSERT_TRUE(listener);
    }  // closed without removing its file: a crashed copy's socket
    // The file remains, but a connect finds no listener; this is also NobodyListens, not an error.
    handed = hand_over(path, "{}");
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(handed.value(), HandOver::NobodyListens);
}

TEST(HandOver, RefusesASocketFileOfAnotherUser) {
    if (!is_root()) GTEST_SKIP() << "needs root to give the file away";
    TempDirectory temp;
    const std::string path = temp.path() + "/app.instance";
    auto listener = InstanceListener::listen(path);
    ASSERT_TRUE(listener);
    // lchown changes the socket file itself, not anything it might point to.
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
    auto handed = hand_over(path, "{\"args\":[]}");
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), path + " belongs to user 65534");
}

// Another user listens through setpriv; the socket file is then moved into our directory and
// given to us, so that only the peer's credentials tell it apart.
TEST(HandOver, RefusesAPeerOfAnotherUser) {
    if (!is_root()) GTEST_SKIP() << "needs root to run a process as another user";
    TempDirectory temp;
    // A world-writable directory lets the other user bind its socket there; opening the parent to
    // 0755 lets that user reach it.
    const std::string open_dir = temp.path() + "/open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string foreign = open_dir + "/sock";
    // The listener prints ready after binding, waits up to 60 s for a connection, reads until end
    // of stream and prints the byte count, or prints no connection on timeout.
    const std::string command =
        "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '"
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1); s.settimeout(60)\n"
        "print(\"ready\", flush=True)\n"
        "try:\n"
        "    c, _ = s.accept()\n"
        "except socket.timeout:\n"
        "    print(\"no connection\", flush=True); sys.exit()\n"
        "c.settimeout(60); data = b\"\"\n"
        "while True:\n"
        "    d = c.recv(65536)\n"
        "    if not d: break\n"
        "    data += d\n"
        "print(len(data), flush=True)\n' " +
        foreign;
    // pclose as the deleter waits for the child when the pointer goes out of scope.
    std::unique_ptr<FILE, int (*)(FILE*)> child(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(child);
    const int lines = ::fileno(child.get());
    const std::string listener = "the other user's listener";
    // Waits until the socket is bound before the file is moved.
    ASSERT_EQ(kovala_test::read_line(lines, kLineLimit, listener), "ready");

    const std::string path = temp.path() + "/app.instance";
    // After the move and the change of owner, the path and owner checks pass, so only the peer's
    // credentials differ.
    ASSERT_EQ(::rename(foreign.c_str(), path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), ::getuid(), ::getgid()), 0);
    auto handed = hand_over(path, "{\"args\":[\"--secret\"],\"cwd\":\"/home\"}");
    ASSERT_FALSE(handed);
    // The refusal names the peer's uid, learned after connecting.
    EXPECT_EQ(handed.error(), path + " is served by user 65534");
    // The listener received 0 bytes: hand_over closed the connection without sending any of the
    // message.
    EXPECT_EQ(kovala_test::read_line(lines, kLineLimit, listener), "0")
        << "(the count of bytes the other user's listener received)";
}

}  // namespace
}  // namespace kovala_framework
