#pragma once
// A helper process that a test starts and stops (Xvfb, dbus-daemon, ibus-daemon).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kovala_test {

// The exit status of a child that ends within the limit, or nothing, with the child still
// running, when it does not.
inline std::optional<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return -1;  // not our child (any more)
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends a child that outlived its limit, saying which and why on stderr (the test's log).
inline void kill_child(pid_t pid, const std::string& program, const char* why) {
    std::fprintf(stderr, "kovala_test: %s (pid %d) %s; killing it\n", program.c_str(),
                 static_cast<int>(pid), why);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

class ChildProcess {
  public:
    // Starts argv[0] from PATH with the current environment; stdout goes to stdout_fd (or
    // /dev/null), stderr to /dev/null. Descriptors without close-on-exec are inherited.
    explicit ChildProcess(const std::vector<std::string>& argv, int stdout_fd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdout_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed) throw std::runtime_error("cannot start " + argv[0]);
        program_ = argv[0];
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // SIGTERM, and SIGKILL for a helper that is still there after the limit.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!wait_for_child(pid_, limit)) {
            kill_child(pid_, program_, "did not end on SIGTERM");
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string program_;
};

// Runs a program from PATH to its end; true when it exits with status 0 within the limit.
inline bool run_program(const std::vector<std::string>& argv,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    const auto status = wait_for_child(pid, limit);
    if (!status) {
        kill_child(pid, argv[0], "did not end within its limit");
        return false;
    }
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// One line from a pipe, without its newline; throws, naming `what`, when none arrives in time.
inline std::string read_line(int fd, std::chrono::milliseconds timeout,
                             const std::string& what = "the helper process") {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) throw std::runtime_error(what + " closed its output before a whole line");
        if (c == '\n') return line;
        line += c;
    }
    throw std::runtime_error("no line from " + what + " within " + std::to_string(timeout.count()) +
                             " ms");
}

// A pipe whose ends close with it.
struct Pipe {
    Pipe() {
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
    }
    ~Pipe() {
        close_write();
        if (fds[0] >= 0) close(fds[0]);
    }
    void close_write() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
    int read_end() const { return fds[0]; }
    int write_end() const { return fds[1]; }
    int fds[2] = {-1, -1};
};

}  // namespace kovala_test
