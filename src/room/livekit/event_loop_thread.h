#pragma once
// A thread that runs a GLib main loop on a context of its own: the room client's signaling,
// timers and peer-connection bookkeeping all happen there, one step at a time.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "room/livekit/glib_handles.h"

namespace kovala_desktop_lib::room::livekit {

class EventLoopThread {
  public:
    EventLoopThread();
    ~EventLoopThread();  // stops the loop and joins the thread; queued work is dropped
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    GMainContext* context() const { return context_.get(); }
    bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs `task` on the loop thread at its next turn. Safe from any thread.
    void post(std::function<void()> task) const;
    // Runs `task` on the loop thread after `delay`; the returned source cancels it when
    // destroyed (only on the loop thread).
    SourcePtr schedule(std::chrono::milliseconds delay, std::function<void()> task) const;
    // Runs `task` every `interval` until the returned source is destroyed.
    SourcePtr repeat(std::chrono::milliseconds interval, std::function<void()> task) const;

    // Stops the loop and joins the thread; idempotent. Not callable from the loop thread.
    void stop();
    // True once stop() has begun: no queued task starts after this.
    bool stopping() const { return stopping_; }

  private:
    static gboolean drain(gpointer self);

    // Posted work waits here rather than in GLib's own queue, so the hand-over between threads
    // goes through a lock the thread checkers can see.
    mutable std::mutex queue_mutex_;
    mutable std::deque<std::function<void()>> queue_;
    std::atomic<bool> stopping_{false};
    MainContextPtr context_;
    MainLoopPtr loop_;
    std::thread thread_;
};

}  // namespace kovala_desktop_lib::room::livekit
