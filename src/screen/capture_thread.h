#pragma once
// Owns a share's capture thread: the thread is joined when its owner goes, so nothing it uses
// can be torn down under it. It ends by itself once its stop channel says so; the owner makes
// sure of that before letting go.
#include <thread>
#include <utility>

namespace kovala_desktop_lib::screen {

class CaptureThread {
  public:
    CaptureThread() = default;
    explicit CaptureThread(std::thread thread) : thread_(std::move(thread)) {}
    CaptureThread(CaptureThread&&) noexcept = default;
    CaptureThread& operator=(CaptureThread&& other) noexcept {
        if (this != &other) {
            join();
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~CaptureThread() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::thread thread_;
};

}  // namespace kovala_desktop_lib::screen
