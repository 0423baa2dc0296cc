// Work without a bound of its own (the single-instance serve loop, update transfers) never
// holds the shared runtime's workers, which screen tasks, a stop among them, need. The waits
// here have no time limit: were the pool taken, the test would hang into its deadline.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "framework/core/runtime.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "framework/qt/single_instance.h"
#include "updater/fake_shell.h"
#include "updater/updater_fixtures.h"

namespace {

using kovala_framework::Runtime;
namespace updater = kovala_framework::updater;

// Counts what is waiting on it and lets all of it go at once, at the test's end.
class Hold {
  public:
    void wait_here() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void wait_for_waiting(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t waiting_ = 0;
    bool released_ = false;
};

// An update server that takes every request and answers none until the test ends.
class SilentServer final : public updater::Fetcher {
  public:
    explicit SilentServer(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
    kovala_framework::Result<void> get(const std::string&, const updater::FetchLimits&,
                                       const updater::FetchSink&) override {
        hold_->wait_here();
        return kovala_framework::fail("the test ended");
    }

  private:
    std::shared_ptr<Hold> hold_;
};

TEST(LongWork, LeavesTheSharedRuntimeFreeForScreenTasks) {
    updater_test::TempDir runtime_dir;
    updater_test::TempDir install_root;
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    const updater_test::SigningKey key;
    auto shell = std::make_shared<updater_test::FakeShell>();
    shell->mutable_context().settings.bundle_identifier = "com.kovala.long-work-test";
    shell->mutable_context().package.version = {0, 2, 12, "", ""};
    shell->mutable_context().settings.plugin_settings["updater"] = {
        {"endpoints", {"https://dl.test/latest.json"}},
        {"pubkey", key.pubkey()},
        {"installRoot", install_root.path().string()}};

    // The listener serves for as long as the plugin lives.
    kovala_framework::SingleInstancePlugin instance([](auto&&...) {});
    ASSERT_TRUE(instance.initialize(shell).ok());
    ASSERT_TRUE(std::filesystem::exists(runtime_dir.path() / "com.kovala.long-work-test.instance"));

    // More update checks than the shared runtime has workers, each hanging on the server.
    auto server_hold = std::make_shared<Hold>();
    updater::UpdaterPlugin updates({{}, std::make_shared<SilentServer>(server_hold)});
    ASSERT_TRUE(updates.initialize(shell).ok());
    for (std::size_t i = 0; i < Runtime::kDefaultMaxWorkers + 2; ++i) {
        kovala_framework::CommandCall call;
        call.command = "check";
        call.payload = kovala_framework::Json::object();
        call.responder = kovala_framework::Responder([](kovala_framework::CommandResult) {});
        ASSERT_TRUE(updates.handle(call, shell));
    }
    server_hold->wait_for_waiting(Runtime::kDefaultMaxWorkers);

    // Every shared worker but one is held by a task of the test's own; the last one is free
    // for a screen task, so that task runs now, not once the transfers end.
    auto others = std::make_shared<Hold>();
    for (std::size_t i = 0; i + 1 < Runtime::kDefaultMaxWorkers; ++i) {
        Runtime::shared().spawn([others] { others->wait_here(); });
    }
    others->wait_for_waiting(Runtime::kDefaultMaxWorkers - 1);
    auto stopped = std::make_shared<std::promise<void>>();
    Runtime::shared().spawn([stopped] { stopped->set_value(); });
    stopped->get_future().wait();

    others->release();
    server_hold->release();
}

}  // namespace
