/*
 * Tests the package installer: the path and link checks on tar entries, the choice of install root
 * and relaunch target, and install_package. install_package unpacks a verified tarball into a
 * version folder beside earlier ones and points the "current" symlink at it. Each fixture test
 * stages its signed package inside a fresh temp root. Snapshots of that root show that refused
 * installs leave it as it was. The last test runs steps in a child process with a 1 MiB tmpfs over
 * the root, to see how unpacking and downloading report a full disk; without privilege it is
 * skipped.
 */
#include "framework/plugins/updater/package_installer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/tarball_extract.h"
#include "framework/plugins/updater/update_service.h"
#include "support/answered.h"
#include "updater/fake_fetcher.h"
#include "updater/staged_package.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::snapshot;
using updater_test::TarEntry;
using updater_test::TempDir;
using Type = TarEntry::Type;

// Normalising drops "." and extra or trailing slashes, and "." alone becomes "" (the root itself).
// Absolute paths, empty paths and every path here with a ".." part are refused, even "a/..", which
// would end at the root.
TEST(TarballPaths, EntryPathsAndLinkTargetsMustStayInside) {
    struct PathCase {
        const char* path;
        std::optional<std::string> relative;
    };
    const PathCase paths[] = {
        {"bin/app", "bin/app"},        {"./bin//app/", "bin/app"}, {".", ""},
        {"/etc/passwd", std::nullopt}, {"../x", std::nullopt},     {"a/../../x", std::nullopt},
        {"a/..", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& c : paths) EXPECT_EQ(relative_entry_path(c.path), c.relative) << c.path;

    struct LinkCase {
        const char* link;
        const char* target;
        bool inside;
    };
    // Targets resolve from the link's own folder: "../lib/app" from "bin/app" lands at "lib/app",
    // while "../outside" from "top" climbs above the root. "b/../../c" from "a" ends at "../c",
    // and absolute or empty targets fail too.
    const LinkCase links[] = {
        {"lib/libx.so", "libx.so.1", true}, {"bin/app", "../lib/app", true},
        {"a/b/c", "../../d", true},         {"top", "../outside", false},
        {"bin/app", "../../x", false},      {"bin/app", "/usr/bin/app", false},
        {"a", "b/../../c", false},          {"a", "", false},
    };
    for (const auto& c : links) {
        EXPECT_EQ(link_target_stays_inside(c.link, c.target), c.inside)
            << c.link << " -> " << c.target;
    }
}

// An executable under a kovala-desktop-<version> folder, directly or in bin, yields that folder's
// parent; outside one, the executable's own folder is used.
TEST(DefaultInstallRoot, IsTheParentOfTheVersionFolder) {
    EXPECT_EQ(default_install_root("/opt/kovala/kovala-desktop-0.2.12/kovala-desktop"),
              "/opt/kovala");
    EXPECT_EQ(default_install_root("/opt/kovala/kovala-desktop-0.2.12/bin/kovala-desktop"),
              "/opt/kovala");
    EXPECT_EQ(default_install_root("/home/u/build/bin/kovala_desktop"), "/home/u/build/bin");
}

class PackageInstaller : public ::testing::Test {
  protected:
    // One key serves the whole suite, while each test gets a fresh root_ as a per-test member.
    static void SetUpTestSuite() { key_ = std::make_unique<updater_test::SigningKey>(); }
    static void TearDownTestSuite() { key_.reset(); }

    // Signs and verifies the tarball, so only the installer is under test. Staged in the root,
    // as a download is, so every look at the root also sees what an install left of it.
    VerifiedPackage package(const std::vector<TarEntry>& entries) const {
        const auto bytes = updater_test::make_tarball(entries);
        auto verified =
            updater_test::verify_bytes(key_->pubkey(), key_->sign(bytes), bytes, root_.path());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(verified.ok());
        return std::move(verified).value();
    }
    // Covers each entry type the installer must recreate: a folder, an executable script, a
    // library, a relative symlink to it and a hard link to it. The marker shows which install a
    // file came from.
    static std::vector<TarEntry> app(const std::string& marker) {
        return {{"bin", Type::Folder, "", 0755},
                {"bin/kovala-desktop", Type::File, "#!/bin/sh\necho " + marker + "\n", 0755},
                {"lib/libkovala.so.1", Type::File, "lib " + marker},
                {"lib/libkovala.so", Type::Symlink, "libkovala.so.1"},
                {"share/copy", Type::Hardlink, "lib/libkovala.so.1"}};
    }

    static inline std::unique_ptr<updater_test::SigningKey> key_;
    TempDir root_;
};

TEST_F(PackageInstaller, InstallsBesideTheOldVersionAndSwitchesCurrent) {
    // The result is the version folder's path, and "current" is a relative link naming only that
    // folder.
    const auto first = install_package(package(app("one")), root_.path(), "0.2.12");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), root_.path() / "kovala-desktop-0.2.12");
    EXPECT_EQ(fs::read_symlink(root_.path() / "current"), "kovala-desktop-0.2.12");
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/bin/kovala-desktop"),
              "#!/bin/sh\necho one\n");
    // Masked to owner_exec, so only the executable bit carried over from the 0755 entry is
    // compared.
    EXPECT_EQ(fs::status(root_.path() / "current/bin/kovala-desktop").permissions() &
                  fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/lib/libkovala.so"), "lib one");
    // The hard link must come out as the same file, not as a copy.
    EXPECT_TRUE(fs::equivalent(root_.path() / "current/share/copy",
                               root_.path() / "current/lib/libkovala.so.1"));

    const auto second = install_package(package(app("two")), root_.path(), "0.3.0");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(fs::read_symlink(root_.path() / "current"), "kovala-desktop-0.3.0");
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/lib/libkovala.so"), "lib two");
    // The old version stays for the copy that is still running; no staging is left behind.
    EXPECT_EQ(updater_test::read_file(root_.path() / "kovala-desktop-0.2.12/lib/libkovala.so"),
              "lib one");
    // Listing the whole root shows that the staged download and any staging folder are gone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.path())) {
        names.push_back(entry.path().filename());
    }
    // directory_iterator order is unspecified, hence the sort.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"current", "kovala-desktop-0.2.12",
                                               "kovala-desktop-0.3.0"}));
}

TEST_F(PackageInstaller, ARelaunchStartsTheVersionThatCurrentNames) {
    ASSERT_TRUE(install_package(package(app("one")), root_.path(), "0.2.12").ok());
    const auto running = root_.path() / "kovala-desktop-0.2.12/bin/kovala-desktop";
    const auto through_current = root_.path() / "current/bin/kovala-desktop";
    // Even from the old folder, a relaunch goes through "current", so it starts whatever version
    // current names at that moment.
    EXPECT_EQ(relaunch_executable(running), through_current);

    ASSERT_TRUE(install_package(package(app("two")), root_.path(), "0.3.0").ok());
    EXPECT_EQ(relaunch_executable(running), through_current);
    // canonical resolves the link, showing that the same path now reaches the newer version.
    EXPECT_EQ(fs::canonical(relaunch_executable(running)),
              fs::canonical(root_.path() / "kovala-desktop-0.3.0/bin/kovala-desktop"));

    // The copy starts itself when the new version has no such file, when "current" names no
    // version folder, and when it runs from no version folder at all.
    ASSERT_TRUE(
        install_package(package({{"README", Type::File, "renamed"}}), root_.path(), "0.4.0").ok());
    // The 0.4.0 package has no bin/kovala-desktop, so the running path itself is returned.
    EXPECT_EQ(relaunch_executable(running), running);
    fs::remove(root_.path() / "current");
    // A "current" that names no version folder.
    fs::create_symlink("elsewhere", root_.path() / "current");
    EXPECT_EQ(relaunch_executable(running), running);
    EXPECT_EQ(relaunch_executable("/home/u/build/bin/kovala_desktop"),
              "/home/u/build/bin/kovala_desktop");
}

TEST_F(PackageInstaller, ReplacesALeftoverFolderOfTheSameVersion) {
    // Unlike the installed version refused in RefusesWhatItCannotSwitchSafely, a same-named folder
    // with no "current" link is replaced.
    fs::create_directories(root_.path() / "kovala-desktop-0.3.0/junk");
    const auto installed = install_package(package(app("new")), root_.path(), "0.3.0");
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_FALSE(fs::exists(root_.path() / "kovala-desktop-0.3.0/junk"));
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/lib/libkovala.so"), "lib new");
    // Only the version folder and "current" remain, so the junk was replaced and nothing was
    // staged behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 2);
}

TEST_F(PackageInstaller, UnsafeOrUnusablePackagesLeaveTheInstallationUntouched) {
    ASSERT_TRUE(install_package(package(app("old")), root_.path(), "0.2.12").ok());
    // Taken after a good install, so each case is checked against an existing installation rather
    // than an empty root.
    const auto before = snapshot(root_.path());

    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        const char* error;
    };
    // In "write through a symlink", the third entry's path passes through the "lnk" link, so
    // writing it would follow the link. It is refused even though the link points inside.
    const Case cases[] = {
        {"absolute path", {{"/tmp/kovala-evil", Type::File, "x"}}, "unsafe path"},
        {"dot-dot", {{"bin/../../evil", Type::File, "x"}}, "unsafe path"},
        {"escaping symlink", {{"evil", Type::Symlink, "../.."}}, "leads outside"},
        {"absolute symlink", {{"evil", Type::Symlink, "/etc"}}, "leads outside"},
        {"write through a symlink",
         {{"sub", Type::Folder, "", 0755},
          {"lnk", Type::Symlink, "sub"},
          {"lnk/file", Type::File, "x"}},
         "unsafe path"},
        // Each link reads as inside, but the second climbs out of the folder the first names.
        {"chained symlinks",
         {{"a/b", Type::Folder, "", 0755},
          {"a/b/up", Type::Symlink, "../.."},
          {"c", Type::Symlink, "a/b/up/.."}},
         "leads outside"},
        {"escaping hard link", {{"evil", Type::Hardlink, "../../etc/passwd"}}, "leads outside"},
        {"device file", {{"dev/null", Type::CharDevice, ""}}, "special file"},
        {"fifo", {{"pipe", Type::Fifo, ""}}, "special file"},
    };
    // Every case installs 0.3.0 onto the same root, which only works because each refusal leaves
    // nothing behind.
    for (const auto& c : cases) {
        const auto result = install_package(package(c.entries), root_.path(), "0.3.0");
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().find(c.error), std::string::npos)
            << c.name << ": " << result.error();
        EXPECT_EQ(snapshot(root_.path()), before) << c.name;
    }
    // The absolute-path case must not have written outside the root either.
    EXPECT_FALSE(fs::exists("/tmp/kovala-evil"));

    // Signed and checked with the same fresh key, so verification passes and the installer alone
    // must reject the bytes.
    auto garbage = [&] {
        auto bytes = updater_test::bytes_of("this is not a tarball");
        auto key = updater_test::SigningKey();
        return updater_test::verify_bytes(key.pubkey(), key.sign(bytes), bytes, root_.path());
    }();
    const auto result = install_package(std::move(garbage).value(), root_.path(), "0.3.0");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("not a tar archive"), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(root_.path()), before);
}

TEST_F(PackageInstaller, RefusesWhatItCannotSwitchSafely) {
    // "current" as a real folder cannot be replaced in one rename.
    fs::create_directories(root_.path() / "current");
    // The snapshot includes the real "current" folder, which must survive the refusal.
    auto before = snapshot(root_.path());
    auto result = install_package(package(app("x")), root_.path(), "0.3.0");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("is not a link"), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(root_.path()), before);
    // Removed so that the next install can create "current" as a link.
    fs::remove(root_.path() / "current");

    ASSERT_TRUE(install_package(package(app("x")), root_.path(), "0.3.0").ok());
    before = snapshot(root_.path());
    // The same version again, with "current" already naming it: refused, and the root is
    // untouched.
    result = install_package(package(app("y")), root_.path(), "0.3.0");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "version 0.3.0 is already installed");
    EXPECT_EQ(snapshot(root_.path()), before);

    // A root that does not exist; no snapshot is compared, as there is none to take.
    result = install_package(package(app("x")), root_.path() / "missing", "0.3.0");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("does not exist"), std::string::npos);
}

TEST_F(PackageInstaller, RefusesPackagesThatUnpackBeyondTheLimit) {
    ASSERT_TRUE(install_package(package(app("old")), root_.path(), "0.2.12").ok());
    const auto before = snapshot(root_.path());
    // 100 KiB is 102400 bytes, the figure in the expected message.
    constexpr std::uint64_t kLimit = 100 * 1024;
    const std::string forty_kib(40 * 1024, 'x');  // compresses to almost nothing

    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
    };
    // The first case is one file of limit+1 bytes. In the second, three 40 KiB files make 120 KiB,
    // over the limit though each alone is under it; the two files of "within" make 80 KiB.
    const Case cases[] = {
        {"one file beyond the limit", {{"big", Type::File, std::string(kLimit + 1, 'x')}}},
        {"files that add up beyond it",
         {{"a", Type::File, forty_kib},
          {"b", Type::File, forty_kib},
          {"c", Type::File, forty_kib}}},
    };
    for (const auto& c : cases) {
        // The fourth argument overrides the unpacked-size limit.
        const auto result = install_package(package(c.entries), root_.path(), "0.3.0", kLimit);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(),
                  "the update unpacks to more than 102400 bytes, the limit for an update")
            << c.name;
        EXPECT_EQ(snapshot(root_.path()), before) << c.name;
    }
    const auto within =
        install_package(package({{"a", Type::File, forty_kib}, {"b", Type::File, forty_kib}}),
                        root_.path(), "0.3.0", kLimit);
    EXPECT_TRUE(within.ok()) << within.error();
}

// What a step run in a small file system of its own gave: its text, followed by whatever it
// left in the root, or why the file system could not be had.
struct SmallFilesystemRun {
    // The step's own result, followed by " | left <name>" for each entry it left in the root.
    std::string text;
    std::optional<std::string> not_permitted;  // set up refused for lack of privilege (not root)
};

// Runs `step` in a child process whose `root` is a 1 MiB file system of its own (a mount
// namespace keeps it from everyone else). Only a refusal for lack of privilege is reported as
// such; any other failure to set it up comes back as the text, so the test fails with it.
SmallFilesystemRun in_small_filesystem(const fs::path& root,
                                       const std::function<std::string()>& step) {
    // The pipe carries the child's text to the parent, which sees end-of-file once the child has
    // exited.
    int report[2];
    if (::pipe(report) != 0) return {"no pipe", std::nullopt};
    const pid_t child = ::fork();
    // Failures of pipe or fork come back as text, so the test fails with them rather than
    // skipping.
    if (child < 0) return {"no fork", std::nullopt};
    // Child: in its own mount namespace the tmpfs over root stays invisible outside, and the
    // parent still sees the untouched root.
    if (child == 0) {
        ::close(report[0]);
        std::string text;
        // Reads errno at once, and EPERM marks missing privilege, which the parent turns into a
        // skip.
        const auto failed = [&](const char* call) {
            text = (errno == EPERM ? "not permitted: " : "could not set up the file system: ") +
                   std::string(call) + ": " + std::strerror(errno);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            failed("unshare");
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failed("mount --make-rprivate /");
        } else if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0) {
            failed("mount tmpfs");
        } else {
            // The step runs after the mount, so everything it writes under root lands in the
            // tmpfs.
            text = step();
            for (const auto& entry : fs::directory_iterator(root)) {
                text += " | left " + entry.path().filename().string();
            }
        }
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    // poll takes milliseconds, and one deadline bounds all reads together.
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(kovala_test::kAnswerLimit);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{report[0], POLLIN, 0};
        // A timeout or a failing poll both count as an overrun: the child is killed and the
        // message gives kAnswerLimit's own count.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
            ::kill(child, SIGKILL);
            text = "the step in a small file system did not end within " +
                   std::to_string(kovala_test::kAnswerLimit.count()) + " s";
            break;
        }
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        // read returns 0 once the child's end is closed, which ends the loop with the whole text.
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    // Only "not permitted" text moves to not_permitted, leaving text empty.
    if (text.starts_with("not permitted: ")) return {"", text};
    return {text, std::nullopt};
}

TEST_F(PackageInstaller, SaysSoWhenTheDiskFillsUpAndCleansUp) {
    // 4 MiB of zeros: a tiny package that does not fit once unpacked.
    const auto unpacks_big =
        updater_test::make_tarball({{"big", Type::File, std::string(4 << 20, '\0')}});
    // Signed before forking, so the child only writes, verifies and unpacks inside the small file
    // system.
    const auto unpacks_big_signature = key_->sign(unpacks_big);
    const auto unpacking = in_small_filesystem(root_.path(), [&] {
        // Staging and the written package sit in the tmpfs root, so the 1 MiB cap covers them
        // along with the unpacked files.
        auto staging = StagingArea::create(root_.path(), "0.3.0");
        updater_test::write_file(staging.value()->path() / "package", unpacks_big);
        const auto result = [&] {
            auto verified = verify_package(key_->pubkey(), unpacks_big_signature, staging.value(),
                                           staging.value()->path() / "package");
            staging = fail("");  // the package alone keeps its staging folder now
            return install_package(std::move(verified).value(), root_.path(), "0.3.0");
        }();
        return result ? std::string("installed") : result.error();
    });
    if (unpacking.not_permitted) {
        GTEST_SKIP() << "mounting a small file system needs root: " << *unpacking.not_permitted;
    }
    // An exact match, so the absence of any " | left" suffix proves the failed unpack left the
    // root empty.
    EXPECT_EQ(unpacking.text, "there is not enough free disk space to unpack the update");

    // A package that is itself too large to download.
    std::string noise(4 << 20, '\0');
    std::uint32_t state = 5;
    // Pseudo-random bytes barely compress, so this tarball is itself about 4 MiB and cannot be
    // stored in 1 MiB.
    for (auto& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    const auto large = updater_test::make_tarball({{"noise", Type::File, noise}});
    const std::string endpoint = "https://dl.test/latest.json";
    const std::string url = "https://dl.test/package.tar.gz";
    auto fetcher = std::make_shared<updater_test::FakeFetcher>();
    // The manifest offers 0.3.0 for linux-x86_64, newer than the 0.2.12 the service is told it
    // runs, with the package URL and a base64 signature.
    fetcher->serve(endpoint,
                   updater_test::bytes_of(Json{
                       {"version", "0.3.0"},
                       {"platforms",
                        {{"linux-x86_64",
                          {{"url", url}, {"signature", updater_test::base64(key_->sign(large))}}}}}}
                                              .dump()));
    fetcher->serve(url, large);
    const auto downloading = in_small_filesystem(root_.path(), [&] {
        // Configured with the endpoint, the trusted key and root_, so the download is stored in
        // the tmpfs.
        UpdateService service({{endpoint}, key_->pubkey(), root_.path()},
                              parse_semver("0.2.12").value(), fetcher);
        // check() yields a request id for download(), whose progress callback ignores every
        // update.
        const auto rid = service.check().value().at("rid").get<std::uint64_t>();
        const auto result = service.download(rid, [](const Json&) {});
        return result ? std::string("downloaded") : result.error();
    });
    // Privilege was already shown by the first run, so a refusal here is a failure, not a skip.
    ASSERT_FALSE(downloading.not_permitted) << *downloading.not_permitted;
    // Exact again: the download error names the URL, and nothing was left in the root.
    EXPECT_EQ(downloading.text, "could not download the update from " + url +
                                    ": there is not enough free disk space to download the update");
}

}  // namespace
}  // namespace kovala_framework::updater
