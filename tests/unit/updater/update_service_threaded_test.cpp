// Steps on one update from several threads, as calls from the page arrive on runtime workers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <thread>

#include "framework/core/runtime.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/update_service.h"
#include "support/answered.h"
#include "support/wait_until.h"
#include "updater/fake_fetcher.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestUrl = "https://dl.test/latest.json";
constexpr const char* kPackageUrl = "https://dl.test/p.tar.gz";

// Holds the fetch of one URL until released, so a second call meets the first mid-way.
class GatedFetcher final : public Fetcher {
  public:
    GatedFetcher(std::shared_ptr<updater_test::FakeFetcher> inner, std::string held_url)
        : inner_(std::move(inner)), held_url_(std::move(held_url)) {}
    Result<void> get(const std::string& url, const FetchLimits& limits,
                     const FetchSink& sink) override {
        if (url == held_url_) {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            changed_.notify_all();
            // Bounded, so a test that fails before it opens the gate still ends.
            if (!changed_.wait_for(lock, kovala_test::kAnswerLimit, [&] { return open_; })) {
                return fail("the test never opened the gate");
            }
        }
        return inner_->get(url, limits, sink);
    }
    ::testing::AssertionResult wait_until_waiting() {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, kovala_test::kAnswerLimit, [&] { return waiting_; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no fetch of " << held_url_ << " reached the gate";
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::shared_ptr<updater_test::FakeFetcher> inner_;
    const std::string held_url_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

// A service offering one update, whose fetch of `held` (the package's, unless told otherwise)
// waits at the gate; packages it lets go of are deleted through `discard_on`.
struct GatedUpdate {
    updater_test::SigningKey key;
    updater_test::TempDir root;
    std::shared_ptr<GatedFetcher> gate;
    std::unique_ptr<UpdateService> service;

    explicit GatedUpdate(const std::string& held = kPackageUrl,
                         PackageDisposal::Runner discard_on = {}) {
        const auto package =
            updater_test::make_tarball({{"app", updater_test::TarEntry::Type::File, "v2"}});
        auto files = std::make_shared<updater_test::FakeFetcher>();
        files->serve(kManifestUrl,
                     updater_test::bytes_of(
                         Json{{"version", "1.0.0"},
                              {"platforms",
                               {{"linux-x86_64",
                                 {{"url", kPackageUrl},
                                  {"signature", updater_test::base64(key.sign(package))}}}}}}
                             .dump()));
        files->serve(kPackageUrl, package);
        gate = std::make_shared<GatedFetcher>(files, held);
        service = std::make_unique<UpdateService>(
            UpdaterSettings{{kManifestUrl}, key.pubkey(), root.path()},
            parse_semver("0.2.12").value(), gate, std::move(discard_on));
    }
    // The offer's id, checked for by `page`.
    std::uint64_t offer(const OfferedTo& page = {}) {
        return service->check(page).value().at("rid").get<std::uint64_t>();
    }
};

TEST(UpdateServiceThreads, OneStepAtATimePerUpdate) {
    GatedUpdate update;
    UpdateService& service = *update.service;
    const auto rid = update.offer();

    auto first = std::async(std::launch::async,
                            [&] { return service.download_and_install(rid, [](const Json&) {}); });
    ASSERT_TRUE(update.gate->wait_until_waiting());
    auto second_call = std::async(std::launch::async, [&] { return service.install(rid); });
    ASSERT_TRUE(kovala_test::answered(second_call, "an install meeting a download under way"));
    const auto second = second_call.get();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "the update is already being downloaded or installed");
    EXPECT_FALSE(service.close(rid));

    update.gate->open();
    ASSERT_TRUE(kovala_test::answered(first, "the download and install"));
    const auto done = first.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(updater_test::read_file(update.root.path() / "current/app"), "v2");
}

// The page that asked went while its package was downloading: the download ends normally and
// then the offer and its package go, with nothing left in the root.
TEST(UpdateServiceThreads, AnOfferWhoseDocumentWentGoesWhenItsStepEnds) {
    GatedUpdate update;
    const auto rid = update.offer(update.service->offered_to("main", 1));
    const auto before = updater_test::snapshot(update.root.path());
    auto download = std::async(std::launch::async,
                               [&] { return update.service->download(rid, [](const Json&) {}); });
    ASSERT_TRUE(update.gate->wait_until_waiting());
    update.service->documents_ended("main", 2, false);
    update.gate->open();
    ASSERT_TRUE(kovala_test::answered(download, "the download"));
    EXPECT_TRUE(download.get().ok());
    EXPECT_FALSE(update.service->close(rid));
    EXPECT_EQ(updater_test::snapshot(update.root.path()), before);
}

// A check still under way when its window closes keeps no offer when it ends: not while the
// label is free, and not once a new window under the same label (whose documents are numbered
// from 0 again) has called.
TEST(UpdateServiceThreads, ACheckWhoseWindowClosedMeanwhileKeepsNoOffer) {
    for (const bool reopened : {false, true}) {
        GatedUpdate update(kManifestUrl);
        const auto asker = update.service->offered_to("main", 0);
        auto check = std::async(std::launch::async, [&] { return update.service->check(asker); });
        ASSERT_TRUE(update.gate->wait_until_waiting());
        update.service->documents_ended("main", 0, true);
        if (reopened) (void)update.service->offered_to("main", 0);
        update.gate->open();
        ASSERT_TRUE(kovala_test::answered(check, "the check"));
        const auto offered = check.get();
        ASSERT_TRUE(offered.ok()) << offered.error();
        EXPECT_FALSE(update.service->close(offered.value().at("rid").get<std::uint64_t>()))
            << (reopened ? "kept for the window opened under the label" : "kept after the close");
    }
}

// Packages let go of are deleted on the pool the service is given; one still waiting for a busy
// pool when the service ends goes with the service.
TEST(UpdateServiceThreads, PackagesLetGoAreDeletedOnThePoolAndNoneOutlivesTheService) {
    Runtime pool(1);
    GatedUpdate update(kPackageUrl,
                       [&](std::function<void()> task) { pool.spawn(std::move(task)); });
    update.gate->open();
    const auto downloaded_for = [&](std::uint64_t document) {
        const auto rid = update.offer(update.service->offered_to("main", document));
        const auto downloaded = update.service->download(rid, [](const Json&) {});
        EXPECT_TRUE(downloaded.ok()) << downloaded.error();
    };
    const auto root_is_empty = [&] {
        std::error_code ec;  // the folder may be going while this looks
        return fs::is_empty(update.root.path(), ec) && !ec;
    };

    downloaded_for(0);
    update.service->documents_ended("main", 1, false);
    EXPECT_TRUE(kovala_test::wait_until(root_is_empty)) << "the package let go of stays";

    std::promise<void> release;
    std::promise<void> occupied;
    pool.spawn([busy = release.get_future().share(), &occupied] {
        occupied.set_value();
        (void)busy.wait_for(kovala_test::kAnswerLimit);
    });
    ASSERT_TRUE(kovala_test::answered(occupied.get_future(), "the pool's one worker"));
    downloaded_for(1);
    update.service->documents_ended("main", 2, false);
    EXPECT_FALSE(root_is_empty()) << "deleted by the thread that let it go";
    update.service.reset();
    EXPECT_TRUE(root_is_empty()) << "the package outlived the service";
    release.set_value();
}

// A service (as in another window's call, or another process) that offers `version` with a
// package of `size` bytes of incompressible data, downloaded and ready to install.
struct ReadyUpdate {
    std::unique_ptr<UpdateService> service;
    std::uint64_t rid = 0;
};
ReadyUpdate ready_update(const updater_test::SigningKey& key, const fs::path& root,
                         const std::string& version, std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 7;
    for (auto& c : data) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    const auto package = updater_test::make_tarball(
        {{"version", updater_test::TarEntry::Type::File, version}, {"data", {}, data}});
    auto files = std::make_shared<updater_test::FakeFetcher>();
    const std::string url = "https://dl.test/" + version + ".tar.gz";
    files->serve("https://dl.test/latest.json",
                 updater_test::bytes_of(Json{
                     {"version", version},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", url}, {"signature", updater_test::base64(key.sign(package))}}}}}}
                                            .dump()));
    files->serve(url, package);
    ReadyUpdate ready;
    ready.service = std::make_unique<UpdateService>(
        UpdaterSettings{{"https://dl.test/latest.json"}, key.pubkey(), root},
        parse_semver("0.2.12").value(), files);
    ready.rid = ready.service->check().value().at("rid").get<std::uint64_t>();
    EXPECT_TRUE(ready.service->download(ready.rid, [](const Json&) {}).ok());
    return ready;
}

TEST(UpdateServiceThreads, InstallsAtOnceNeverMoveCurrentBackwards) {
    updater_test::SigningKey key;
    for (int round = 0; round < 4; ++round) {
        updater_test::TempDir root;
        // The older package is the larger, so it unpacks more slowly and would switch last.
        auto newer = ready_update(key, root.path(), "0.8.0", 64 * 1024);
        auto older = ready_update(key, root.path(), "0.7.2", 8 * 1024 * 1024);
        auto slow =
            std::async(std::launch::async, [&] { return older.service->install(older.rid); });
        auto fast =
            std::async(std::launch::async, [&] { return newer.service->install(newer.rid); });
        ASSERT_TRUE(kovala_test::answered(fast, "the newer version's install"));
        ASSERT_TRUE(kovala_test::answered(slow, "the older version's install"));
        const auto fast_result = fast.get();
        const auto slow_result = slow.get();
        ASSERT_TRUE(fast_result.ok()) << fast_result.error();
        EXPECT_EQ(fs::read_symlink(root.path() / "current"), "kovala-desktop-0.8.0");
        if (!slow_result.ok()) {
            EXPECT_EQ(slow_result.error(),
                      "could not install the update: version 0.8.0 is already installed, which is "
                      "newer than 0.7.2");
        }
    }

    // One after the other, the older one is refused and changes nothing.
    updater_test::TempDir root;
    auto newer = ready_update(key, root.path(), "0.8.0", 1024);
    ASSERT_TRUE(newer.service->install(newer.rid).ok());
    const auto before = updater_test::snapshot(root.path());
    auto older = ready_update(key, root.path(), "0.7.2", 1024);
    const auto refused = older.service->install(older.rid);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "could not install the update: version 0.8.0 is already installed, which is newer "
              "than 0.7.2");
    older.service.reset();  // its staging folder goes with it
    EXPECT_EQ(updater_test::snapshot(root.path()), before);
}

}  // namespace
}  // namespace kovala_framework::updater
