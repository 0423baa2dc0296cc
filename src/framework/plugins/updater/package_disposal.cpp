#include "framework/plugins/updater/package_disposal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kovala_framework::updater {

struct PackageDisposal::Queue {
    std::mutex mutex;
    std::condition_variable deleted;
    std::deque<VerifiedPackage> waiting;
    bool task_pending = false;  // a deletion task was handed to the runner and has not ended
    bool deleting = false;      // that task is deleting a package now
    bool finished = false;

    // The task: deletes one package at a time, outside the lock, until none waits.
    static void drain(const std::shared_ptr<Queue>& queue) {
        std::unique_lock lock(queue->mutex);
        while (!queue->waiting.empty()) {
            std::optional<VerifiedPackage> package(std::move(queue->waiting.front()));
            queue->waiting.pop_front();
            queue->deleting = true;
            lock.unlock();
            package.reset();
            lock.lock();
            queue->deleting = false;
            queue->deleted.notify_all();
        }
        queue->task_pending = false;
    }
};

PackageDisposal::PackageDisposal(Runner runner)
    : runner_(std::move(runner)), queue_(std::make_shared<Queue>()) {}

void PackageDisposal::discard(std::vector<VerifiedPackage> packages) {
    if (packages.empty()) return;
    std::unique_lock lock(queue_->mutex);
    if (!runner_ || queue_->finished) {
        lock.unlock();
        packages.clear();
        return;
    }
    for (auto& package : packages) queue_->waiting.push_back(std::move(package));
    if (queue_->task_pending) return;
    queue_->task_pending = true;
    // Handed over under the lock, so that finish() cannot slip in between and leave the runner
    // called after it returned.
    try {
        runner_([queue = queue_] { Queue::drain(queue); });
    } catch (...) {
        queue_->task_pending = false;  // the packages wait for the next discard or finish()
    }
}

void PackageDisposal::finish() {
    std::deque<VerifiedPackage> left;
    {
        std::unique_lock lock(queue_->mutex);
        queue_->finished = true;
        left.swap(queue_->waiting);
        queue_->deleted.wait(lock, [&] { return !queue_->deleting; });
    }
    left.clear();
}

}  // namespace kovala_framework::updater
