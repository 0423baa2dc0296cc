#include "framework/plugins/process/os/successor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace kovala_framework::os {

namespace {

// Names the process that started this one for its relaunch.
constexpr std::string_view kRelaunchedBy = "KOVALA_RELAUNCHED_BY";

class SpawnAttributes {
  public:
    SpawnAttributes() { ready_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ready_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // A session of its own, as a detached start has, and no signal blocked: what the calling
    // thread blocks for itself is no business of the new copy.
    bool set_up() {
        if (!ready_) return false;
        sigset_t none;
        ::sigemptyset(&none);
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &none) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
    bool ready_ = false;
};

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Result<void> start_successor(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) {
    const std::string name = program.string();
    // Decided before anything is started: the clearest reason, and no device or FIFO is opened.
    struct stat found {};
    if (::stat(name.c_str(), &found) != 0) return fail(name + ": " + std::strerror(errno));
    if (!S_ISREG(found.st_mode)) return fail(name + " is not a regular file");

    std::vector<std::string> argv{name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string mark = std::string(kRelaunchedBy) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(mark)) environment.emplace_back(*entry);
    }
    environment.push_back(mark + std::to_string(::getpid()));
    auto argv_pointers = pointers_to(argv);
    auto environment_pointers = pointers_to(environment);

    SpawnAttributes attributes;
    if (!attributes.set_up()) return fail("cannot prepare the start of " + name);
    pid_t child = 0;
    // The C library reports a failed exec here, so the answer is the kernel's own verdict.
    const int failed = ::posix_spawn(&child, name.c_str(), nullptr, attributes.get(),
                                     argv_pointers.data(), environment_pointers.data());
    if (failed != 0) return fail(name + ": " + std::strerror(failed));
    return {};
}

void wait_until_predecessor_ends(std::chrono::seconds limit) {
    const std::string key(kRelaunchedBy);
    const char* mark = std::getenv(key.c_str());
    if (!mark) return;
    const std::string_view text(mark);
    pid_t predecessor = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), predecessor);
    ::unsetenv(key.c_str());  // the programs this copy starts are not successors
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return;

    // The successor is the predecessor's child until the predecessor ends; then the kernel
    // gives it another parent.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::getppid() == predecessor) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "[kovala] the copy that relaunched this one (process %d) still runs after "
                         "%lld s; starting anyway\n",
                         static_cast<int>(predecessor), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kovala_framework::os
