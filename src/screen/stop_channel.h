#pragma once
// An unbounded channel of unit messages with one sender. The receiver sees "closed" as soon as
// the sender is destroyed.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kovala_desktop_lib::screen {

namespace detail {
struct StopChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t pending = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

// Sends stop messages without being the channel's sender: its life does not keep the channel
// open, and it may be used from another thread while the sender moves.
class StopNotifier {
  public:
    StopNotifier() = default;
    explicit StopNotifier(std::weak_ptr<detail::StopChannelState> state)
        : state_(std::move(state)) {}

    // False when the channel is gone or its receiver is.
    bool send() const {
        const auto state = state_.lock();
        if (!state) return false;
        std::lock_guard lock(state->mutex);
        if (!state->receiver_alive || !state->sender_alive) return false;
        ++state->pending;
        state->changed.notify_all();
        return true;
    }

  private:
    std::weak_ptr<detail::StopChannelState> state_;
};

class StopSender {
  public:
    explicit StopSender(std::shared_ptr<detail::StopChannelState> state)
        : state_(std::move(state)) {}
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~StopSender() { close(); }

    StopNotifier notifier() const { return StopNotifier(state_); }

    // False when the receiver is gone.
    bool send() {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        ++state_->pending;
        state_->changed.notify_all();
        return true;
    }

  private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->changed.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::StopChannelState> state_;
};

class StopReceiver {
  public:
    enum class Wait { Message, Closed, TimedOut };

    explicit StopReceiver(std::shared_ptr<detail::StopChannelState> state)
        : state_(std::move(state)) {}
    StopReceiver(StopReceiver&&) noexcept = default;
    StopReceiver& operator=(StopReceiver&&) noexcept = default;
    ~StopReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
    }

    Wait wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(state_->mutex);
        const bool done = state_->changed.wait_for(
            lock, limit, [&] { return state_->pending > 0 || !state_->sender_alive; });
        if (!done) return Wait::TimedOut;
        if (state_->pending > 0) {
            --state_->pending;
            return Wait::Message;
        }
        return Wait::Closed;
    }

  private:
    std::shared_ptr<detail::StopChannelState> state_;
};

struct StopChannel {
    StopSender sender;
    StopReceiver receiver;
};

inline StopChannel make_stop_channel() {
    auto state = std::make_shared<detail::StopChannelState>();
    return StopChannel{StopSender(state), StopReceiver(state)};
}

}  // namespace kovala_desktop_lib::screen
