/*
 * Drives UpdateService end to end against a FakeFetcher that serves manifests and packages, using
 * a temporary install root that holds one version folder and a current symlink to it. A check
 * returns an offer with a numeric rid, download stages the package in a hidden staging folder
 * inside the root, and install unpacks it and repoints current. The tests follow each offer's
 * lifetime through close, document ends and the idle-offer limit. They prove that refused or
 * killed attempts leave the root as it was, and that staging left by killed processes is swept
 * without touching entries that are not the service's own.
 */
#include "framework/plugins/updater/update_service.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/staging_area.h"
#include "support/answered.h"
#include "updater/fake_fetcher.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::bytes_of;
using updater_test::FakeFetcher;
using updater_test::snapshot;
using updater_test::TarEntry;
using updater_test::TempDir;

// The only endpoint most tests serve; offer() puts the manifest here.
constexpr const char* kEndpoint = "https://dl.test/desktop/latest.json";
// Every manifest built by manifest() points its linux-x86_64 entry at this URL, so the bytes
// served here decide what a download gets.
constexpr const char* kPackageUrl = "https://dl.test/kovala-desktop-0.3.0.tar.gz";

// Builds a manifest with fixed notes and date and a single platform entry that carries the given
// signature text unchanged; callers pass it already base64-encoded.
Json manifest(const std::string& version, const std::string& signature) {
    return {{"version", version},
            {"notes", "New things"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", signature}}}}}};
}

// Each test gets a fresh fetcher and a root laid out like an install of 0.2.12. installed_before_
// is the snapshot the tests compare against to prove nothing changed.
class UpdateServiceTest : public ::testing::Test {
  protected:
    // The two keys are made once per suite and shared by all tests. key_ is the one the service
    // trusts; other_key_ signs packages that must be refused.
    static void SetUpTestSuite() {
        key_ = std::make_unique<updater_test::SigningKey>();
        other_key_ = std::make_unique<updater_test::SigningKey>();
    }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
    }

    void SetUp() override {
        fs::create_directories(root_.path() / "kovala-desktop-0.2.12/bin");
        fs::create_symlink("kovala-desktop-0.2.12", root_.path() / "current");
        // The default package is a tarball holding one executable, bin/kovala-desktop, whose
        // content is "new"; the install test reads it back through current.
        package_ =
            updater_test::make_tarball({{"bin/kovala-desktop", TarEntry::Type::File, "new", 0755}});
        // The snapshot is taken once the layout exists, so later comparisons see only what the
        // service adds or removes.
        installed_before_ = snapshot(root_.path());
    }

    // Builds a service that believes it runs 0.2.12 and trusts key_. It reads fetcher_ as it
    // stands at the call, so a test that swaps fetcher_ must do so before calling this. discard_on
    // is passed through as the runner for deleting packages that were let go.
    std::unique_ptr<UpdateService> service(std::vector<std::string> endpoints = {kEndpoint},
                                           PackageDisposal::Runner discard_on = {}) {
        UpdaterSettings settings{std::move(endpoints), key_->pubkey(), root_.path()};
        return std::make_unique<UpdateService>(settings, parse_semver("0.2.12").value(), fetcher_,
                                               std::move(discard_on));
    }
    // Serves a manifest for the given version at kEndpoint, base64-encoding the raw signature
    // first.
    void offer(const std::string& version, const std::string& signature) {
        fetcher_->serve(kEndpoint,
                        bytes_of(manifest(version, updater_test::base64(signature)).dump()));
    }

    // Static, so key generation runs once per suite and not once per test.
    static inline std::unique_ptr<updater_test::SigningKey> key_;
    static inline std::unique_ptr<updater_test::SigningKey> other_key_;
    std::shared_ptr<FakeFetcher> fetcher_ = std::make_shared<FakeFetcher>();
    TempDir root_;
    std::vector<std::uint8_t> package_;
    std::map<std::string, std::string> installed_before_;
};

// Walks the whole path: check returns the offer's fields; download emits Started, then Progress
// chunks that sum to the package size, then Finished; install then repoints current and releases
// the offer.
TEST_F(UpdateServiceTest, OffersANewerVersionThenDownloadsVerifiesAndInstallsIt) {
    offer("0.3.0", key_->sign(package_));
    fetcher_->serve(kPackageUrl, package_);
    auto updater = service();

    const auto update = updater->check();
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_EQ(update.value().at("currentVersion"), "0.2.12");
    EXPECT_EQ(update.value().at("version"), "0.3.0");
    EXPECT_EQ(update.value().at("date"), "2026-12-01T10:00:00Z");
    EXPECT_EQ(update.value().at("body"), "New things");
    EXPECT_EQ(update.value().at("rawJson").at("platforms").size(), 1u);
    // The rid names this offer in every later call.
    const auto rid = update.value().at("rid").get<std::uint64_t>();

    std::vector<Json> events;
    ASSERT_TRUE(updater->download(rid, [&](const Json& e) { events.push_back(e); }).ok());
    // At least Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].at("event"), "Progress");
        received += events[i].at("data").at("chunkLength").get<std::uint64_t>();
    }
    EXPECT_EQ(received, package_.size());
    // Downloading adds one hidden staging folder holding the package, and nothing else.
    auto after_download = snapshot(root_.path());
    // Two new entries appear: the staging folder and the package file inside it.
    ASSERT_EQ(after_download.size(), installed_before_.size() + 2);
    const auto staging = std::find_if(after_download.begin(), after_download.end(),
                                      [](auto& e) { return is_staging_name(e.first); });
    ASSERT_NE(staging, after_download.end());
    EXPECT_EQ(updater_test::read_file(root_.path() / staging->first / "package"),
              std::string(package_.begin(), package_.end()));

    const auto installed = updater->install(rid);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(updater_test::read_file(root_.path() / "current/bin/kovala-desktop"), "new");
    EXPECT_FALSE(updater->close(rid));  // an installed update is released, with its staging
    // The staging folder found after the download is gone once install has succeeded.
    EXPECT_FALSE(fs::exists(root_.path() / staging->first));
}

// Versions not above 0.2.12, including its own pre-release, give a null result and not an error.
TEST_F(UpdateServiceTest, AnswersNullForTheSameOrAnOlderVersion) {
    for (const char* version : {"0.2.12", "0.2.9", "0.2.12-rc.1", "0.1.99"}) {
        // No platform entry is needed when nothing is offered.
        fetcher_->serve(kEndpoint,
                        bytes_of(Json{{"version", version}, {"platforms", Json::object()}}.dump()));
        const auto update = service()->check();
        ASSERT_TRUE(update.ok()) << version << ": " << update.error();
        EXPECT_TRUE(update.value().is_null()) << version;
    }
}

// Each case gets its own fetcher, and fetcher_ is set before service() so the new service uses it.
// An endpoint left unserved fails the way a refused connection does.
TEST_F(UpdateServiceTest, CheckFailuresNameTheirCause) {
    struct Case {
        const char* name;
        std::optional<std::string> manifest;  // nothing: the endpoint refuses the connection
        const char* error;
    };
    const Case cases[] = {
        {"unreachable", std::nullopt,
         "could not fetch the release manifest from https://dl.test/desktop/latest.json: "
         "Connection refused"},
        {"bad JSON", "{\"version\": ", "invalid release manifest: not valid JSON"},
        {"no platform entry",
         Json{{"version", "0.3.0"},
              {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}}
             .dump(),
         "the release manifest has no package for platform \"linux-x86_64\""},
    };
    for (const auto& c : cases) {
        auto fetcher = std::make_shared<FakeFetcher>();
        fetcher_ = fetcher;
        if (c.manifest) fetcher->serve(kEndpoint, bytes_of(*c.manifest));
        const auto update = service()->check();
        ASSERT_FALSE(update.ok()) << c.name;
        EXPECT_NE(update.error().find(c.error), std::string::npos) << update.error();
    }
    // With no endpoints at all, the check fails before anything is fetched.
    const auto none = service({})->check();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no update endpoint is configured");
}

// The first endpoint is never served, so its failure must be passed over and the second endpoint's
// manifest used.
TEST_F(UpdateServiceTest, FallsBackToTheNextEndpoint) {
    offer("0.3.0", key_->sign(package_));
    const auto update = service({"https://down.test/latest.json", kEndpoint})->check();
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_EQ(update.value().at("version"), "0.3.0");
}

// Each case fails inside download_and_install. Afterwards, install must still report that no
// download happened, and the root must match its snapshot exactly.
TEST_F(UpdateServiceTest, RejectedPackagesAreNeverInstalled) {
    struct Case {
        const char* name;
        std::string signature;
        std::vector<std::uint8_t> served;
        const char* error;
    };
    auto tampered = package_;
    // Flipping one bit in the last byte keeps the length but breaks the signature.
    tampered.back() ^= 0x40;
    // The missing-package case serves nothing at the package URL, so the download fails with the
    // fetcher's refusal.
    const Case cases[] = {
        {"tampered bytes", key_->sign(package_), tampered,
         "the update's signature does not match its contents"},
        {"foreign key", other_key_->sign(package_), package_, "signed with a different key"},
        {"missing package", key_->sign(package_), {}, "Connection refused"},
    };
    for (const auto& c : cases) {
        // A fresh fetcher per case keeps one case's served package from leaking into the next.
        fetcher_ = std::make_shared<FakeFetcher>();
        offer("0.3.0", c.signature);
        if (!c.served.empty()) fetcher_->serve(kPackageUrl, c.served);
        auto updater = service();
        const auto rid = updater->check().value().at("rid").get<std::uint64_t>();

        const auto both = updater->download_and_install(rid, [](const Json&) {});
        ASSERT_FALSE(both.ok()) << c.name;
        EXPECT_NE(both.error().find(c.error), std::string::npos) << both.error();
        const auto install = updater->install(rid);
        ASSERT_FALSE(install.ok());
        EXPECT_EQ(install.error(), "Update.install called before Update.download");
        EXPECT_EQ(snapshot(root_.path()), installed_before_) << c.name;
    }
}

TEST_F(UpdateServiceTest, UnknownClosedOrDroppedIdsAreRefused) {
    offer("0.3.0", key_->sign(package_));
    auto updater = service();
    const auto rid = updater->check().value().at("rid").get<std::uint64_t>();
    // close returns true only for an offer that is still held.
    EXPECT_TRUE(updater->close(rid));

    // Checks never closed keep only the newest offers.
    std::vector<std::uint64_t> rids;
    // With kMaxIdleOffers + 2 open checks, the two oldest (rids[0] and rids[1]) are dropped, which
    // leaves rids[2] as the oldest offer still held.
    for (std::size_t i = 0; i < kMaxIdleOffers + 2; ++i) {
        rids.push_back(updater->check().value().at("rid").get<std::uint64_t>());
    }
    fetcher_->serve(kPackageUrl, package_);
    // The package is served only now, after the checks, and the downloads still find it.
    EXPECT_TRUE(updater->download(rids.back(), [](const Json&) {}).ok());
    EXPECT_TRUE(updater->download(rids[2], [](const Json&) {}).ok());
    // The closed rid, an rid never issued and the two dropped ones all fail with the same text.
    for (auto id : {rid, rid + 100, rids[0], rids[1]}) {
        const auto result = updater->download(id, [](const Json&) {});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "no update with id " + std::to_string(id));
    }
}

// Lists top-level entries whose names mark them as staging, skipping symlinks so that a link with
// a staging name is not counted.
std::vector<std::string> staging_folders(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (is_staging_name(entry.path().filename().string()) && !entry.is_symlink()) {
            names.push_back(entry.path().filename());
        }
    }
    return names;
}

// Every install step, refused or not, leaves nothing of its attempt in the root; a package that
// was only downloaded stays as long as its offer does, and no longer.
TEST_F(UpdateServiceTest, AnInstallStepLeavesNothingOfItsAttempt) {
    // Offers and downloads the given package, optionally tied to a page's document, and returns
    // its rid. The signature is made for exactly these bytes, so only the content checks at
    // install can refuse the package.
    const auto download = [&](UpdateService& updater, const std::vector<std::uint8_t>& package,
                              const OfferedTo& page = {}) {
        offer("0.3.0", key_->sign(package));
        fetcher_->serve(kPackageUrl, package);
        const auto rid = updater.check(page).value().at("rid").get<std::uint64_t>();
        EXPECT_TRUE(updater.download(rid, [](const Json&) {}).ok());
        return rid;
    };
    auto updater = service();

    struct Refusal {
        const char* name;
        std::vector<TarEntry> entries;
        const char* error;
    };
    // Each tarball passes the signature check but holds an entry that install must refuse: a path
    // climbing out, a device node, or a symlink whose target leaves the tree.
    const Refusal refusals[] = {
        {"unsafe path", {{"../evil", TarEntry::Type::File, "x"}}, "unsafe path"},
        {"device", {{"dev/null", TarEntry::Type::CharDevice, ""}}, "special file"},
        {"link out", {{"evil", TarEntry::Type::Symlink, "../.."}}, "leads outside"},
    };
    for (const auto& r : refusals) {
        const auto rid = download(*updater, updater_test::make_tarball(r.entries));
        // Exactly one staging folder exists before install, so the snapshot after it shows that
        // install removed that folder.
        ASSERT_EQ(staging_folders(root_.path()).size(), 1u) << r.name;
        const auto installed = updater->install(rid);
        ASSERT_FALSE(installed.ok()) << r.name;
        EXPECT_NE(installed.error().find(r.error), std::string::npos) << installed.error();
        EXPECT_EQ(snapshot(root_.path()), installed_before_) << r.name;
        // The package went with the refused step; the offer stays for another download.
        EXPECT_EQ(updater->install(rid).error(), "Update.install called before Update.download");
        // close still succeeds, which shows the offer outlived its refused install.
        EXPECT_TRUE(updater->close(rid));
    }

    // Downloaded only: kept while the offer's document lives, gone with it or with a close.
    const auto closed = download(*updater, package_);
    EXPECT_EQ(staging_folders(root_.path()).size(), 1u);
    EXPECT_TRUE(updater->close(closed));
    EXPECT_TRUE(staging_folders(root_.path()).empty());
    // The offer is tied to document 3 of main. Ending documents of another name, or calling with
    // main and 3, keeps it; calling with main and 4 drops it.
    const auto mine = download(*updater, package_, updater->offered_to("main", 3));
    updater->documents_ended("other", 9, false);
    updater->documents_ended("main", 3, false);  // a later document of "main": not ours
    EXPECT_EQ(staging_folders(root_.path()).size(), 1u);
    updater->documents_ended("main", 4, false);
    EXPECT_TRUE(staging_folders(root_.path()).empty());
    EXPECT_FALSE(updater->close(mine));
    // An offer that comes back after its document went is not kept at all.
    offer("0.3.0", key_->sign(package_));
    // Document 3 of main has already ended, so this offer is answered but not kept, and close
    // finds nothing.
    const auto late =
        updater->check(updater->offered_to("main", 3)).value().at("rid").get<std::uint64_t>();
    EXPECT_FALSE(updater->close(late));
    // With the true flag, the named page's offers go regardless of number: the offer for settings
    // document 1 goes with a call given 0.
    const auto windowed = download(*updater, package_, updater->offered_to("settings", 1));
    updater->documents_ended("settings", 0, true);
    EXPECT_FALSE(updater->close(windowed));
    // The ends and closes removed every downloaded package, leaving the root as it began.
    EXPECT_EQ(snapshot(root_.path()), installed_before_);

    // Document 4 of main is still live, so this offer survives until install.
    const auto rid = download(*updater, package_, updater->offered_to("main", 4));
    const auto installed = updater->install(rid);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(fs::read_symlink(root_.path() / "current"), "kovala-desktop-0.3.0");
    EXPECT_TRUE(staging_folders(root_.path()).empty());
    // Three entries remain: the old version folder, the new one and current.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 3);
}

// A package let go of where a document ends or the page closes it (the UI thread) is deleted by
// a task elsewhere, not by the caller; one whose task has not run when the service ends goes
// with the service, so nothing is left behind at exit.
TEST_F(UpdateServiceTest, PackagesLetGoAreDeletedElsewhereAndNoneOutlivesTheService) {
    // Captures the deletion tasks instead of running them, so the test chooses when each one runs.
    std::vector<std::function<void()>> tasks;
    auto updater =
        service({kEndpoint}, [&](std::function<void()> task) { tasks.push_back(std::move(task)); });
    offer("0.3.0", key_->sign(package_));
    fetcher_->serve(kPackageUrl, package_);
    const auto download = [&](const OfferedTo& page) {
        const auto rid = updater->check(page).value().at("rid").get<std::uint64_t>();
        EXPECT_TRUE(updater->download(rid, [](const Json&) {}).ok());
        return rid;
    };

    // Document 0 of main ends with the call given 1, so the package is let go; its folder stays
    // until the captured task runs.
    download(updater->offered_to("main", 0));
    updater->documents_ended("main", 1, false);
    EXPECT_EQ(staging_folders(root_.path()).size(), 1u) << "deleted by the thread that let it go";
    ASSERT_EQ(tasks.size(), 1u);
    tasks.front()();
    EXPECT_TRUE(staging_folders(root_.path()).empty());

    // Closed by the page, and gone with its window: one more task, which has not run when the
    // service ends.
    const auto closed = download(updater->offered_to("main", 1));
    // Two more packages: one closed by the page and one dropped with the settings window, each
    // yielding a task.
    download(updater->offered_to("settings", 0));
    EXPECT_TRUE(updater->close(closed));
    updater->documents_ended("settings", 0, true);
    EXPECT_EQ(staging_folders(root_.path()).size(), 2u) << "deleted by the thread that let it go";
    ASSERT_EQ(tasks.size(), 2u);
    // Destroying the service removes the packages whose tasks have not run yet.
    updater.reset();
    EXPECT_TRUE(staging_folders(root_.path()).empty()) << "a package outlived the service";
    tasks.back()();  // late, with nothing left to do
    EXPECT_EQ(snapshot(root_.path()), installed_before_);
}

// Hands over the first half of the package, tells the test through a pipe, and never returns:
// the test kills the process there.
class HangingFetcher final : public Fetcher {
  public:
    HangingFetcher(std::shared_ptr<FakeFetcher> manifests, std::vector<std::uint8_t> package,
                   int report_fd)
        : manifests_(std::move(manifests)), package_(std::move(package)), report_fd_(report_fd) {}
    // Manifest URLs go to the fake. For the package, it reports the full length, passes on half,
    // writes h to the pipe and pauses forever, so the process is killed mid-download with a
    // partial staging folder.
    Result<void> get(const std::string& url, const FetchLimits& limits,
                     const FetchSink& sink) override {
        if (url != kPackageUrl) return manifests_->get(url, limits, sink);
        sink.started(package_.size());
        (void)sink.chunk(std::span(package_).first(package_.size() / 2));
        (void)!::write(report_fd_, "h", 1);
        while (true) ::pause();
    }

  private:
    std::shared_ptr<FakeFetcher> manifests_;
    std::vector<std::uint8_t> package_;
    int report_fd_;
};

// Two child processes each run a real attempt and are killed with SIGKILL: one mid-download,
// through HangingFetcher, and one right after it reports d, which is most likely during unpacking.
// The entries placed beforehand must outlive every sweep.
TEST_F(UpdateServiceTest, KilledAttemptsLeaveNoStagingBehindTheNextStartOrInstall) {
    // A large, incompressible package, so that unpacking takes a while.
    std::string blob(24 * 1024 * 1024, '\0');
    // A fixed seed and a linear congruential step fill the blob with the high byte of each state,
    // giving the same hard-to-compress bytes on every run.
    std::uint32_t state = 3;
    for (auto& c : blob) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    const auto big =
        updater_test::make_tarball({{"bin/kovala-desktop", TarEntry::Type::File, blob}});
    offer("0.3.0", key_->sign(big));
    fetcher_->serve(kPackageUrl, big);

    // What is not ours, or is held by a live attempt, must survive every sweep.
    TempDir outside;
    updater_test::write_file(outside.path() / "keep", bytes_of("keep"));
    // Entries with staging-like names that must survive: a folder, a plain file, and below it a
    // symlink to a folder outside the root.
    fs::create_directories(root_.path() / ".kovala-desktop-0.3.0.staging-abc");
    updater_test::write_file(root_.path() / "notes.staging-123456", bytes_of("notes"));
    fs::create_directory_symlink(outside.path(),
                                 root_.path() / ".kovala-desktop-0.9.0.staging-LINKED");
    // A live StagingArea created by this process stands for an attempt still running; it is held
    // until the test ends.
    const auto held = StagingArea::create(root_.path(), "1.0.0");
    ASSERT_TRUE(held.ok()) << held.error();

    // Killed while downloading, and killed (most likely) while unpacking.
    for (const bool during_install : {false, true}) {
        // The child writes h when HangingFetcher is mid-download, or d once the download has
        // finished and install is about to start. The parent waits for one byte and then kills the
        // child.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // In the download case, the child's fetcher hands manifests to the fake and hangs on
            // the package.
            std::shared_ptr<Fetcher> fetcher = fetcher_;
            if (!during_install)
                fetcher = std::make_shared<HangingFetcher>(fetcher_, big, report[1]);
            UpdateService updater({{kEndpoint}, key_->pubkey(), root_.path()},
                                  parse_semver("0.2.12").value(), fetcher);
            const auto checked = updater.check();
            // Distinct exit codes tell which step failed; they show up in the status if no byte
            // arrived.
            if (!checked) ::_exit(2);
            const auto rid = checked.value().at("rid").get<std::uint64_t>();
            if (!updater.download(rid, [](const Json&) {})) ::_exit(3);
            (void)!::write(report[1], "d", 1);
            ::_exit(updater.install(rid) ? 0 : 4);
        }
        ::close(report[1]);
        // Waits up to kAnswerLimit for the report byte. The kill and the reap happen before the
        // assertion, so a failed wait leaves no child running.
        pollfd readable{report[0], POLLIN, 0};
        const auto limit =
            std::chrono::duration_cast<std::chrono::milliseconds>(kovala_test::kAnswerLimit);
        char byte = 0;
        const bool reported = ::poll(&readable, 1, static_cast<int>(limit.count())) == 1 &&
                              ::read(report[0], &byte, 1) == 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(report[0]);
        ASSERT_TRUE(reported) << "the attempt in the child process did not reach its "
                              << (during_install ? "install" : "download") << " within "
                              << kovala_test::kAnswerLimit.count() << " s (status " << status
                              << ")";
        // After the mid-download kill, the root holds the killed attempt's staging and the held
        // one; merely constructing a service sweeps away the former.
        if (!during_install) {
            // The kill's and the held one; the next start clears the kill's.
            ASSERT_EQ(staging_folders(root_.path()).size(), 2u);
            auto restarted = service();
            EXPECT_EQ(staging_folders(root_.path()),
                      (std::vector<std::string>{held.value()->path().filename()}));
        }
    }

    // The next install clears what the killed one left, and leaves no staging of its own.
    offer("0.4.0", key_->sign(package_));
    fetcher_->serve(kPackageUrl, package_);
    // This service starts after the install-time kill. The checks below confirm that only the held
    // staging area is left, and that the staging-like entries and the file behind the linked
    // folder are untouched.
    auto updater = service();
    const auto rid = updater->check().value().at("rid").get<std::uint64_t>();
    const auto done = updater->download_and_install(rid, [](const Json&) {});
    ASSERT_TRUE(done.ok()) << done.error();
    // The install of 0.4.0 succeeded despite the leftovers of both kills.
    EXPECT_EQ(fs::read_symlink(root_.path() / "current"), "kovala-desktop-0.4.0");
    EXPECT_EQ(staging_folders(root_.path()),
              (std::vector<std::string>{held.value()->path().filename()}));
    EXPECT_EQ(updater_test::read_file(outside.path() / "keep"), "keep");
    EXPECT_TRUE(fs::exists(root_.path() / "notes.staging-123456"));
    EXPECT_TRUE(fs::is_symlink(root_.path() / ".kovala-desktop-0.9.0.staging-LINKED"));
    EXPECT_TRUE(fs::exists(root_.path() / ".kovala-desktop-0.3.0.staging-abc"));
}

}  // namespace
}  // namespace kovala_framework::updater
