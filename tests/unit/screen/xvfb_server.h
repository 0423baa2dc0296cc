/*
 * Starts Xvfb in the constructor on a display number the server picks itself and writes to a pipe,
 * and blocks until that number has been read. The destructor terminates and reaps the server.
 * run() hands this server's display to an X client, which run_program spawns from PATH and waits
 * for. The class cannot be copied, so a single owner stops the process.
 */
#pragma once
// A private X server for one test: Xvfb on a free display number, stopped by the destructor.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawnp so children inherit this process's environment.
extern char** environ;

namespace kovala_test {

// Runs a program to its end; true when it exits with status 0.
inline bool run_program(std::vector<std::string> args) {
    // The argv pointers point into args's own strings; args is taken by value and lives until the
    // spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A failed spawn, for example a program not on PATH, gives false, as does a child ended by a
    // signal, since WIFEXITED is then false.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XvfbServer {
  public:
    explicit XvfbServer(int width = 1920, int height = 1080) {
        int fds[2];
        // O_CLOEXEC keeps both ends out of other children; the dup2 below gives Xvfb its own fd 3
        // without that flag.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Hand the write end to Xvfb as fd 3, where it prints its display number.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // Xvfb's stdout and stderr go to /dev/null, which keeps its log out of the test output.
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -displayfd 3 makes Xvfb choose a free display and write its number to fd 3. -noreset
        // keeps it from resetting when its last client leaves. -nolisten tcp leaves only local
        // connections.
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten",
                                      "tcp",  "-screen",    "0", screen};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end must close, or the read below would never see end of file if Xvfb
        // died before writing.
        close(fds[1]);
        close(null_fd);
        if (spawned != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start Xvfb");
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (number.empty()) {
            // A throwing constructor runs no destructor, so the spawned server is stopped here.
            stop();
            throw std::runtime_error("Xvfb gave no display number");
        }
        display_ = ":" + number;
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

    // Runs an X client program (xsetroot, xrandr) against this server.
    bool run(std::vector<std::string> args) const {
        // Inserts the display right after the program name: {xsetroot, -solid, c} becomes
        // {xsetroot, -display, :N, -solid, c}. args must not be empty.
        args.insert(args.begin() + 1, {"-display", display_});
        return run_program(std::move(args));
    }

  private:
    void stop() {
        // pid_ is -1 before a spawn and after a stop, so a second call does nothing.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // The blocking wait reaps the server, so no zombie is left behind.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kovala_test
