#include "framework/plugins/process/process_plugin.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "framework/plugins/process/os/successor.h"
#include "framework/plugins/updater/os/running_executable.h"
#include "support/child_process.h"
#include "support/wait_until.h"
#include "updater/fake_shell.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework {
namespace {

namespace fs = std::filesystem;
using updater_test::FakeShell;
using updater_test::RecordedCall;
using updater_test::TempDir;

TEST(ProcessPlugin, ExitPassesTheCodeAndDefaultsToZero) {
    struct Case {
        Json args;
        int code;
    };
    const Case cases[] = {{Json{{"code", 3}}, 3},
                          {Json{{"code", -1}}, -1},
                          {Json::object(), 0},
                          {Json{{"code", nullptr}}, 0},
                          {nullptr, 0}};
    for (const auto& c : cases) {
        auto shell = std::make_shared<FakeShell>();
        ProcessPlugin plugin;
        RecordedCall call("exit", c.args);
        ASSERT_TRUE(plugin.handle(call.call, shell));
        ASSERT_TRUE(call.result() && call.result()->ok()) << c.args.dump();
        EXPECT_EQ(shell->exit_codes(), std::vector<int>{c.code}) << c.args.dump();
    }
}

TEST(ProcessPlugin, RefusesCodesThatAreNotIntegersWithoutExiting) {
    for (const Json& args :
         {Json{{"code", "3"}}, Json{{"code", 1.5}}, Json{{"code", 1ll << 40}}, Json::array({1})}) {
        auto shell = std::make_shared<FakeShell>();
        ProcessPlugin plugin;
        RecordedCall call("exit", args);
        ASSERT_TRUE(plugin.handle(call.call, shell));
        ASSERT_TRUE(call.result() && !call.result()->ok()) << args.dump();
        EXPECT_EQ(call.result()->error_text().rfind("invalid args `code` for command `exit`: ", 0),
                  0u);
        EXPECT_TRUE(shell->exit_codes().empty());
    }
}

// The new copy starts before this one ends: one that cannot start is the page's answer, and
// this copy stays to answer the next call; once one started, this copy ends, and a second
// restart on the way out starts no second copy.
TEST(ProcessPlugin, RestartsOnlyOnceTheNewCopyStartedAndSaysWhyNotOtherwise) {
    auto shell = std::make_shared<FakeShell>();
    int starts = 0;
    Result<void> start = fail("/opt/kovala/kovala-desktop: Permission denied");
    ProcessPlugin plugin([&]() -> Result<void> {
        ++starts;
        return start;
    });

    RecordedCall refused("restart", Json::object());
    ASSERT_TRUE(plugin.handle(refused.call, shell));
    ASSERT_TRUE(refused.result() && !refused.result()->ok());
    EXPECT_EQ(refused.result()->error_text(),
              "cannot relaunch: /opt/kovala/kovala-desktop: Permission denied");
    EXPECT_TRUE(shell->exit_codes().empty());
    EXPECT_EQ(shell->restarts(), 0);

    start = {};
    for (int call = 0; call < 2; ++call) {
        RecordedCall restart("restart", Json::object());
        ASSERT_TRUE(plugin.handle(restart.call, shell));
        EXPECT_TRUE(restart.result() && restart.result()->ok()) << call;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(shell->exit_codes(), (std::vector<int>{0, 0}));

    RecordedCall other("kill", Json::object());
    EXPECT_FALSE(plugin.handle(other.call, shell));
    EXPECT_FALSE(other.call.responder.answered());
}

// A program running from `path`: a copy of sleep, so that it waits to be looked at.
struct RunningProgram {
    explicit RunningProgram(const fs::path& path)
        : copied(fs::copy_file("/bin/sleep", path)), process({path.string(), "600"}) {}
    fs::path link() const { return "/proc/" + std::to_string(process.pid()) + "/exe"; }
    bool copied;
    kovala_test::ChildProcess process;
};

// The path a relaunch starts is where the program's file stands now, whatever became of the file
// the program was started from.
TEST(RunningExecutable, IsThePathTheProgramRanFromEvenOnceItsFileWasReplaced) {
    TempDir dir;
    const auto replace = [](const fs::path& path) {
        updater_test::write_file(path.string() + ".new", updater_test::bytes_of("new"));
        fs::rename(path.string() + ".new", path);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"kovala-desktop", [](const fs::path&) {}},
        {"replaced", replace},
        {"removed", [](const fs::path& path) { fs::remove(path); }},
        // Its own name ends the way the kernel marks a removed file's.
        {"kovala-desktop (deleted)", [](const fs::path&) {}},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        RunningProgram program(path);
        c.change(path);
        EXPECT_EQ(updater::os::executable_behind(program.link()), path) << c.name;
    }
    EXPECT_EQ(updater::os::executable_behind(dir.path() / "no-link"), std::nullopt);
}

// A file that cannot run is refused with the reason before anything starts; one that can gets
// this copy's arguments and the mark that makes it wait for this copy to end.
TEST(Successor, StartsTheFileAtThePathOrSaysWhyNot) {
    TempDir dir;
    const auto file = [&](const char* name, const std::string& content, fs::perms mode) {
        const auto path = dir.path() / name;
        updater_test::write_file(path, updater_test::bytes_of(content));
        fs::permissions(path, mode);
        return path;
    };
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
    struct Case {
        fs::path program;
        std::string error;
    };
    const Case cases[] = {
        {dir.path() / "missing", ": No such file or directory"},
        {file("not-executable", "#!/bin/sh\n", fs::perms::owner_read), ": Permission denied"},
        {file("not-a-program", "not a program\n", fs::perms::owner_all), ": Exec format error"},
        {dir.path(), " is not a regular file"},
        {fifo, " is not a regular file"},
    };
    for (const auto& c : cases) {
        const auto started = os::start_successor(c.program, {"--flag"});
        ASSERT_FALSE(started.ok()) << c.program;
        EXPECT_EQ(started.error(), c.program.string() + c.error);
    }

    const auto out = dir.path() / "out";
    const auto script =
        file("successor",
             "#!/bin/sh\nprintf '%s|' \"$@\" \"$KOVALA_RELAUNCHED_BY\" > " + out.string() +
                 ".part && mv " + out.string() + ".part " + out.string() + "\n",
             fs::perms::owner_all);
    const auto started = os::start_successor(script, {"--flag", "two words"});
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(kovala_test::wait_until([&] { return fs::exists(out); }))
        << "the started successor wrote nothing to " << out;
    EXPECT_EQ(updater_test::read_file(out), "--flag|two words|" + std::to_string(::getpid()) + "|");
}

// A copy that a relaunch started goes on only once the copy that started it has ended, or once
// the limit passed while it still runs; either way, the mark does not reach what it starts.
TEST(Successor, WaitsUntilTheCopyThatStartedItEnds) {
    for (const bool predecessor_ends : {true, false}) {
        kovala_test::Pipe release;  // the predecessor runs until this closes
        kovala_test::Pipe report;   // the successor's "w" before it waits, "e0"/"e1" after
        const pid_t predecessor = ::fork();
        ASSERT_GE(predecessor, 0);
        if (predecessor == 0) {
            release.close_write();
            if (::fork() == 0) {
                ::setenv("KOVALA_RELAUNCHED_BY", std::to_string(::getppid()).c_str(), 1);
                (void)!::write(report.write_end(), "w", 1);
                os::wait_until_predecessor_ends(std::chrono::seconds(predecessor_ends ? 3600 : 1));
                const char* ended = std::getenv("KOVALA_RELAUNCHED_BY") ? "e1" : "e0";
                (void)!::write(report.write_end(), ended, 2);
                ::_exit(0);
            }
            char byte = 0;
            while (::read(release.read_end(), &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        report.close_write();
        const auto next = [&](std::chrono::milliseconds limit) {
            pollfd readable{report.read_end(), POLLIN, 0};
            char byte = 0;
            if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1 ||
                ::read(report.read_end(), &byte, 1) != 1) {
                return '-';
            }
            return byte;
        };
        const auto limit = std::chrono::milliseconds(std::chrono::seconds(120));
        ASSERT_EQ(next(limit), 'w') << "the successor did not start waiting";
        if (predecessor_ends) {
            EXPECT_EQ(next(std::chrono::milliseconds(500)), '-')
                << "the successor went on while its predecessor ran";
            release.close_write();
        }
        EXPECT_EQ(next(limit), 'e') << "the successor never went on";
        EXPECT_EQ(next(limit), '0') << "the mark stayed in the successor's environment";
        if (!predecessor_ends) release.close_write();
        ::waitpid(predecessor, nullptr, 0);
    }
}

}  // namespace
}  // namespace kovala_framework
