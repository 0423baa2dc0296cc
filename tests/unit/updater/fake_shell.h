/*
 * Records what the code under test asks of the shell (exit codes, restarts and emitted events)
 * behind one mutex, and tests read them back as copies. Posted tasks run at once on the caller's
 * thread, and no window is ever found. RecordedCall builds a command call whose responder stores
 * its result in state shared through pointers, so the answer is readable from the RecordedCall
 * whatever becomes of the responder.
 */
#pragma once
// A shell that records what plugins ask of it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/shell.h"

namespace updater_test {

struct EmittedEvent {
    std::string event;
    kovala_framework::Json payload;
    std::optional<std::string> target;
};

class FakeShell final : public kovala_framework::Shell {
  public:
    // Runs the task before returning, so anything posted is done when the caller continues; it
    // never reports failure.
    bool post_to_main_thread(std::function<void()> task) override {
        task();
        return true;
    }
    std::shared_ptr<kovala_framework::Window> get_window(std::string_view) override {
        return nullptr;
    }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes_.push_back(code);
    }
    void restart() override {
        std::lock_guard lock(mutex_);
        ++restarts_;
    }
    // Not locked, unlike the recorders; tests fill it through mutable_context().
    const kovala_framework::AppContext& context() const override { return context_; }
    void emit_event(const std::string& event, const kovala_framework::Json& payload,
                    const std::optional<std::string>& target) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload, target});
    }

    kovala_framework::AppContext& mutable_context() { return context_; }
    // Returns a copy, so a test can inspect it while the code goes on recording.
    std::vector<int> exit_codes() const {
        std::lock_guard lock(mutex_);
        return exit_codes_;
    }
    int restarts() const {
        std::lock_guard lock(mutex_);
        return restarts_;
    }
    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    kovala_framework::AppContext context_;
    std::vector<int> exit_codes_;
    int restarts_ = 0;
    std::vector<EmittedEvent> events_;
};

// A call whose answer lands in `answer`.
struct RecordedCall {
    kovala_framework::CommandCall call;
    // Held by the responder lambda as well, so the answer outlives this object, and every copy of
    // a RecordedCall sees the same slot.
    std::shared_ptr<std::optional<kovala_framework::CommandResult>> answer =
        std::make_shared<std::optional<kovala_framework::CommandResult>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

    RecordedCall(std::string command, kovala_framework::Json args, std::string window = "main") {
        call.command = std::move(command);
        call.payload = std::move(args);
        // Window and webview get the same label; window is copied here because it is moved on the
        // next line.
        call.window_label = window;
        call.webview_label = std::move(window);
        call.responder = kovala_framework::Responder(
            [answer = answer, mutex = mutex](kovala_framework::CommandResult result) {
                std::lock_guard lock(*mutex);
                answer->emplace(std::move(result));
            });
    }
    // Empty until the responder has been called; this lock pairs with the one taken inside the
    // responder.
    std::optional<kovala_framework::CommandResult> result() const {
        std::lock_guard lock(*mutex);
        return *answer;
    }
};

}  // namespace updater_test
