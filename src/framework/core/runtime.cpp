#include "framework/core/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kovala_framework {

namespace {
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(10);
}

struct Runtime::Pool {
    explicit Pool(std::size_t max) : max_workers(std::max<std::size_t>(max, 1)) {}

    const std::size_t max_workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;

    static void work(const std::shared_ptr<Pool>& pool) {
        std::unique_lock lock(pool->mutex);
        while (true) {
            ++pool->idle;
            const bool woken = pool->wake.wait_for(
                lock, kIdleWorkerLifetime, [&] { return pool->stopping || !pool->tasks.empty(); });
            --pool->idle;
            if (!woken || pool->tasks.empty()) break;  // idle too long, or stopping
            auto task = std::move(pool->tasks.front());
            pool->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release what the task captured before waiting again
            lock.lock();
        }
        --pool->workers;
    }
};

Runtime& Runtime::shared() {
    static Runtime runtime;
    return runtime;
}

Runtime::Runtime(std::size_t max_workers) : pool_(std::make_shared<Pool>(max_workers)) {}

Runtime::~Runtime() {
    std::lock_guard lock(pool_->mutex);
    pool_->stopping = true;
    pool_->wake.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
    std::unique_lock lock(pool_->mutex);
    pool_->tasks.push_back(std::move(task));
    if (pool_->idle >= pool_->tasks.size()) {
        pool_->wake.notify_one();
        return;
    }
    if (pool_->workers >= pool_->max_workers) return;  // queued for the next free worker
    ++pool_->workers;
    try {
        // Workers hold the pool, so a worker outliving the runtime object stays safe.
        std::thread([pool = pool_] { Pool::work(pool); }).detach();
    } catch (const std::system_error&) {
        // The task stays queued for a worker that exists or a later spawn.
        --pool_->workers;
    }
}

}  // namespace kovala_framework
