/*
 * Runs a GLib main loop on a private context in a thread of its own and routes work onto it. post
 * queues tasks in a mutex-guarded deque and attaches an idle source only when the queue was empty,
 * so one drain runs the queued tasks in order. schedule and repeat attach timeout sources whose
 * callbacks own their task until the source is destroyed. The constructor blocks until the loop is
 * running, and stop sets stopping_ before quitting so a drain in progress stops between tasks.
 */
#include "room/livekit/event_loop_thread.h"

#include <future>

namespace kovala_desktop_lib::room::livekit {
namespace {

using Task = std::function<void()>;

gboolean run_once(gpointer data) {
    (*static_cast<Task*>(data))();
    // Removing the source after one run lets GLib free the task through its destroy notify.
    return G_SOURCE_REMOVE;
}

gboolean run_repeatedly(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_CONTINUE;
}

SourcePtr attach(GSource* source, GSourceFunc callback, Task task, GMainContext* context) {
    // The task lives on the heap until GLib destroys the source and calls
    // destroy_handed_over<Task>.
    g_source_set_callback(source, callback, hand_over(std::make_unique<Task>(std::move(task))),
                          destroy_handed_over<Task>);
    g_source_attach(source, context);
    return SourcePtr(source);
}

}  // namespace

EventLoopThread::EventLoopThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
    std::promise<void> running;
    auto started = running.get_future();
    // running is captured by reference; it stays alive because the constructor waits on its future
    // below.
    thread_ = std::thread([this, &running] {
        g_main_context_push_thread_default(context_.get());
        // Signals the constructor from inside the loop, so stop() can never race the start.
        SourcePtr ready = attach(
            g_idle_source_new(), run_once, [&running] { running.set_value(); }, context_.get());
        g_main_loop_run(loop_.get());
        // The ready source is released on the loop thread once the loop has ended.
        ready.reset();
        g_main_context_pop_thread_default(context_.get());
    });
    started.wait();
}

EventLoopThread::~EventLoopThread() {
    stop();
}

void EventLoopThread::post(Task task) const {
    bool wake;
    {
        std::lock_guard lock(queue_mutex_);
        // Only the post that finds the queue empty schedules a drain; later posts join the pending
        // one.
        wake = queue_.empty();
        queue_.push_back(std::move(task));
    }
    if (!wake) return;  // a drain is already due
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &EventLoopThread::drain, const_cast<EventLoopThread*>(this),
                          nullptr);
    g_source_attach(source, context_.get());
    // Once attached, the context holds its own reference to the source.
    g_source_unref(source);
}

gboolean EventLoopThread::drain(gpointer data) {
    auto* self = static_cast<EventLoopThread*>(data);
    // Each task runs outside the lock, so a task may post further work without deadlocking.
    while (!self->stopping_) {
        Task task;
        {
            std::lock_guard lock(self->queue_mutex_);
            if (self->queue_.empty()) break;
            task = std::move(self->queue_.front());
            self->queue_.pop_front();
        }
        task();
    }
    return G_SOURCE_REMOVE;
}

SourcePtr EventLoopThread::schedule(std::chrono::milliseconds delay, Task task) const {
    return attach(g_timeout_source_new(static_cast<guint>(delay.count())), run_once,
                  std::move(task), context_.get());
}

SourcePtr EventLoopThread::repeat(std::chrono::milliseconds interval, Task task) const {
    return attach(g_timeout_source_new(static_cast<guint>(interval.count())), run_repeatedly,
                  std::move(task), context_.get());
}

void EventLoopThread::stop() {
    if (!thread_.joinable()) return;
    // Set before quitting, so drain checks it between tasks and starts no new one.
    stopping_ = true;
    g_main_loop_quit(loop_.get());
    thread_.join();
}

}  // namespace kovala_desktop_lib::room::livekit
