#include "framework/core/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kovala_framework {

namespace {
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(10);
}

struct Runtime::Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
    bool stopping = false;

    static void work(const std::shared_ptr<Pool>& pool) {
        std::unique_lock lock(pool->mutex);
        while (true) {
            ++pool->idle;
            const bool woken = pool->wake.wait_for(
                lock, kIdleWorkerLifetime, [&] { return pool->stopping || !pool->tasks.empty(); });
            --pool->idle;
            if (!woken || pool->tasks.empty()) return;  // idle too long, or stopping
            auto task = std::move(pool->tasks.front());
            pool->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release what the task captured before waiting again
            lock.lock();
        }
    }
};

Runtime& Runtime::shared() {
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime() : pool_(std::make_shared<Pool>()) {}

Runtime::~Runtime() {
    std::lock_guard lock(pool_->mutex);
    pool_->stopping = true;
    pool_->wake.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
    std::unique_lock lock(pool_->mutex);
    pool_->tasks.push_back(std::move(task));
    if (pool_->idle > static_cast<int>(pool_->tasks.size()) - 1) {
        pool_->wake.notify_one();
        return;
    }
    lock.unlock();
    // Workers hold the pool, so a worker outliving the runtime object stays safe.
    std::thread([pool = pool_] { Pool::work(pool); }).detach();
}

}  // namespace kovala_framework
