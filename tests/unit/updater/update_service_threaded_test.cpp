// Steps on one update from several threads, as calls from the page arrive on runtime workers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <thread>

#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/update_service.h"
#include "updater/fake_fetcher.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

namespace fs = std::filesystem;

// Holds the package download until released, so a second call meets the first mid-way.
class GatedFetcher final : public Fetcher {
  public:
    explicit GatedFetcher(std::shared_ptr<updater_test::FakeFetcher> inner)
        : inner_(std::move(inner)) {}
    Result<void> get(const std::string& url, const FetchLimits& limits,
                     const FetchSink& sink) override {
        if (sink.started) {  // the package, not the manifest
            std::unique_lock lock(mutex_);
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
        }
        return inner_->get(url, limits, sink);
    }
    void wait_until_waiting() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::shared_ptr<updater_test::FakeFetcher> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

// A service whose one offer's package download waits at the gate.
struct GatedUpdate {
    updater_test::SigningKey key;
    updater_test::TempDir root;
    std::shared_ptr<GatedFetcher> gate;
    std::unique_ptr<UpdateService> service;
    std::uint64_t rid = 0;

    explicit GatedUpdate(const OfferedTo& page = {}) {
        const auto package =
            updater_test::make_tarball({{"app", updater_test::TarEntry::Type::File, "v2"}});
        auto files = std::make_shared<updater_test::FakeFetcher>();
        files->serve("https://dl.test/latest.json",
                     updater_test::bytes_of(
                         Json{{"version", "1.0.0"},
                              {"platforms",
                               {{"linux-x86_64",
                                 {{"url", "https://dl.test/p.tar.gz"},
                                  {"signature", updater_test::base64(key.sign(package))}}}}}}
                             .dump()));
        files->serve("https://dl.test/p.tar.gz", package);
        gate = std::make_shared<GatedFetcher>(files);
        service = std::make_unique<UpdateService>(
            UpdaterSettings{{"https://dl.test/latest.json"}, key.pubkey(), root.path()},
            parse_semver("0.2.12").value(), gate);
        rid = service->check(page).value().at("rid").get<std::uint64_t>();
    }
};

TEST(UpdateServiceThreads, OneStepAtATimePerUpdate) {
    GatedUpdate update;
    UpdateService& service = *update.service;
    const auto rid = update.rid;

    auto first = std::async(std::launch::async,
                            [&] { return service.download_and_install(rid, [](const Json&) {}); });
    update.gate->wait_until_waiting();
    auto second = std::async(std::launch::async, [&] { return service.install(rid); }).get();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "the update is already being downloaded or installed");
    EXPECT_FALSE(service.close(rid));

    update.gate->open();
    const auto done = first.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(updater_test::read_file(update.root.path() / "current/app"), "v2");
}

// The page that asked went while its package was downloading: the download ends normally and
// then the offer and its package go, with nothing left in the root.
TEST(UpdateServiceThreads, AnOfferWhoseDocumentWentGoesWhenItsStepEnds) {
    GatedUpdate update({"main", 1});
    const auto before = updater_test::snapshot(update.root.path());
    auto download = std::async(std::launch::async, [&] {
        return update.service->download(update.rid, [](const Json&) {});
    });
    update.gate->wait_until_waiting();
    update.service->documents_ended("main", 2, false);
    update.gate->open();
    EXPECT_TRUE(download.get().ok());
    EXPECT_FALSE(update.service->close(update.rid));
    EXPECT_EQ(updater_test::snapshot(update.root.path()), before);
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
