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
    Result<std::vector<std::uint8_t>> get(const std::string& url, std::uint64_t max_bytes,
                                          const FetchProgress* progress) override {
        if (progress) {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
        }
        return inner_->get(url, max_bytes, progress);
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

TEST(UpdateServiceThreads, OneStepAtATimePerUpdate) {
    updater_test::SigningKey key;
    updater_test::TempDir root;
    const auto package =
        updater_test::make_tarball({{"app", updater_test::TarEntry::Type::File, "v2"}});
    auto files = std::make_shared<updater_test::FakeFetcher>();
    files->serve(
        "https://dl.test/latest.json",
        updater_test::bytes_of(Json{{"version", "1.0.0"},
                                    {"platforms",
                                     {{"linux-x86_64",
                                       {{"url", "https://dl.test/p.tar.gz"},
                                        {"signature", updater_test::base64(key.sign(package))}}}}}}
                                   .dump()));
    files->serve("https://dl.test/p.tar.gz", package);
    auto gate = std::make_shared<GatedFetcher>(files);
    UpdateService service({{"https://dl.test/latest.json"}, key.pubkey(), root.path()},
                          parse_semver("0.2.12").value(), gate);
    const auto rid = service.check().value().at("rid").get<std::uint64_t>();

    auto first = std::async(std::launch::async,
                            [&] { return service.download_and_install(rid, [](const Json&) {}); });
    gate->wait_until_waiting();
    auto second = std::async(std::launch::async, [&] { return service.install(rid); }).get();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "the update is already being downloaded or installed");
    EXPECT_FALSE(service.close(rid));

    gate->open();
    const auto done = first.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(updater_test::read_file(root.path() / "current/app"), "v2");
}

}  // namespace
}  // namespace kovala_framework::updater
