#pragma once
// A start that the page has called and that has not answered yet, as a later stop sees it.
// A stop overtakes every such start: the start then stores nothing, leaves its room, ends its
// capture and answers with kOvertaken; the stop answers only after the start has finished.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace kovala_desktop_lib::screen {

inline constexpr const char* kOvertaken = "the screen share was stopped before it started";

class StartInProgress {
  public:
    // By a stop, when it is called. From now on the start must not store its share.
    void mark_overtaken() {
        std::lock_guard lock(mutex_);
        overtaken_ = true;
    }

    bool overtaken() const {
        std::lock_guard lock(mutex_);
        return overtaken_;
    }

    // By the start, whenever it begins a wait that a stop should be able to cut short. False
    // (and the hook is dropped) when a stop has already overtaken the start.
    bool set_hurry(std::function<void()> hurry) {
        std::function<void()> replaced;
        std::lock_guard lock(mutex_);
        if (overtaken_) return false;
        replaced = std::exchange(hurry_, std::move(hurry));
        return true;
    }

    // By a stop that overtook the start: the hook to run (it may block), if one is set.
    std::function<void()> take_hurry() {
        std::lock_guard lock(mutex_);
        return std::exchange(hurry_, nullptr);
    }

    // By the start, last of all: it holds nothing of its share any more, or has stored it.
    void finish() {
        std::function<void()> dropped;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            dropped = std::exchange(hurry_, nullptr);
        }
        finished_changed_.notify_all();
    }

    // By a stop that overtook the start.
    void wait_finished() {
        std::unique_lock lock(mutex_);
        finished_changed_.wait(lock, [&] { return finished_; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable finished_changed_;
    std::function<void()> hurry_;
    bool overtaken_ = false;
    bool finished_ = false;
};

}  // namespace kovala_desktop_lib::screen
