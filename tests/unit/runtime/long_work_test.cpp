// Work without a bound of its own (the single-instance serve loop, update transfers) never
// holds the shared runtime's workers, which screen tasks, a stop among them, need. Were the pool
// taken, the screen task would wait as long as the transfers do: the test names it instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "framework/core/runtime.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "framework/qt/single_instance.h"
#include "support/answered.h"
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
    ::testing::AssertionResult wait_for_waiting(std::size_t count, const char* what) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, kovala_test::kAnswerLimit, [&] { return waiting_ >= count; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << waiting_ << " of " << count << " " << what << " waiting after "
               << kovala_test::kAnswerLimit.count() << " s";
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
    // Whatever the test's outcome, everything held goes before the plugins that wait for it.
    auto others = std::make_shared<Hold>();
    struct ReleaseAtEnd {
        std::shared_ptr<Hold> server, others;
        ~ReleaseAtEnd() {
            others->release();
            server->release();
        }
    } release_at_end{server_hold, others};
    ASSERT_TRUE(updates.initialize(shell).ok());
    for (std::size_t i = 0; i < Runtime::kDefaultMaxWorkers + 2; ++i) {
        kovala_framework::CommandCall call;
        call.command = "check";
        call.payload = kovala_framework::Json::object();
        call.responder = kovala_framework::Responder([](kovala_framework::CommandResult) {});
        ASSERT_TRUE(updates.handle(call, shell));
    }
    ASSERT_TRUE(server_hold->wait_for_waiting(Runtime::kDefaultMaxWorkers, "update checks"));

    // Every shared worker but one is held by a task of the test's own; the last one is free
    // for a screen task, so that task runs now, not once the transfers end.
    for (std::size_t i = 0; i + 1 < Runtime::kDefaultMaxWorkers; ++i) {
        Runtime::shared().spawn([others] { others->wait_here(); });
    }
    ASSERT_TRUE(
        others->wait_for_waiting(Runtime::kDefaultMaxWorkers - 1, "tasks of the test's own"));
    auto stopped = std::make_shared<std::promise<void>>();
    Runtime::shared().spawn([stopped] { stopped->set_value(); });
    EXPECT_TRUE(
        kovala_test::answered(stopped->get_future(), "a screen task on the last free worker"));
}

}  // namespace
