// The shared task pool: a fixed number of workers at most, the rest queued in call order.
#include "framework/core/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using kovala_framework::Runtime;

// Tasks that block until the gate opens, recording how many ran at once and in what order.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int most_at_once = 0;
    std::vector<int> started;
    int finished = 0;

    void task(int id) {
        std::unique_lock lock(mutex);
        started.push_back(id);
        most_at_once = std::max(most_at_once, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --running;
        ++finished;
        changed.notify_all();
    }
    bool wait(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), condition);
    }
};

TEST(Runtime, BlockedTasksNeverUseMoreThanTheBoundAndTheRestQueue) {
    Runtime runtime(3);
    Gate gate;
    constexpr int kTasks = 40;
    for (int id = 0; id < kTasks; ++id) runtime.spawn([&gate, id] { gate.task(id); });

    ASSERT_TRUE(gate.wait([&] { return gate.running == 3; }));
    {
        // The workers took the tasks that were spawned first.
        std::lock_guard lock(gate.mutex);
        std::vector<int> first(gate.started.begin(), gate.started.end());
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
        gate.open = true;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(gate.wait([&] { return gate.finished == kTasks; }));
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.most_at_once, 3);
}

}  // namespace
