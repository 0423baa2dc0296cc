/*
 * Implements the shell handle over a Qt App for code running on any thread. A mutex guards the App
 * pointer and a set of open window labels. The App reports windows as they are added and removed,
 * and calls detach on teardown, after which posts fail and lookups find nothing. Window handles
 * are WindowRef objects that hold only the shared shell and a label, and find the window again on
 * the main thread for each request. Exit and restart end the process at once when the request
 * cannot reach the event loop.
 */
#include "framework/qt/qt_shell.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "framework/qt/app.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

bool on_main_thread() {
    auto* instance = QCoreApplication::instance();
    // With no application instance there is no main thread to compare against, so the answer is
    // false.
    return instance != nullptr && QThread::currentThread() == instance->thread();
}

namespace {

// With no event loop left to ask, the process ends at once (detached threads may still run, so
// no static destructors).
void end_process_now(int code) {
    // Flushes every C stream, since _Exit skips the normal cleanup that would do it.
    std::fflush(nullptr);
    std::_Exit(code);
}

// A window looked up by label; every request finds the window again on the main thread, so a
// window closed in the meantime makes the request fail instead of touching freed memory.
class WindowRef : public Window {
  public:
    WindowRef(std::shared_ptr<QtShell> shell, std::string label)
        : shell_(std::move(shell)), label_(std::move(label)) {}

    std::string label() const override { return label_; }
    Result<void> show() override {
        return request([](WebWindow& w) { w.show(); });
    }
    Result<void> hide() override {
        return request([](WebWindow& w) { w.hide(); });
    }
    Result<void> set_focus() override {
        return request([](WebWindow& w) {
            w.raise();
            w.activateWindow();
        });
    }
    Result<void> close() override {
        return request([](WebWindow& w) { w.close(); });
    }

  private:
    // Copies of the shell and label are taken so the posted task owns what it uses.
    Result<void> request(std::function<void(WebWindow&)> action) {
        auto shell = shell_;
        auto label = label_;
        // On the main thread a missing window is reported as a failure. Off it, success means only
        // that the task was posted; if the window is gone by then, the task does nothing.
        if (on_main_thread()) {
            App* app = shell->app_on_main_thread();
            WebWindow* window = app ? app->find_window(label) : nullptr;
            if (!window) return fail("window not found");
            action(*window);
            return {};
        }
        const bool posted = shell->post_to_main_thread([shell, label, action = std::move(action)] {
            App* app = shell->app_on_main_thread();
            if (WebWindow* window = app ? app->find_window(label) : nullptr) action(*window);
        });
        if (!posted) return fail("the event loop is gone");
        return {};
    }

    std::shared_ptr<QtShell> shell_;
    std::string label_;
};

}  // namespace

QtShell::QtShell(App& app) : app_(&app), context_(&app.context()) {}

bool QtShell::post_to_main_thread(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!app_) return false;
    // The queued functor runs on the App's thread. Holding the lock means detach cannot clear app_
    // between the check and the post.
    return QMetaObject::invokeMethod(app_, std::move(task), Qt::QueuedConnection);
}

bool QtShell::run_on_main_thread(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return true;
    }
    return post_to_main_thread(std::move(task));
}

App* QtShell::app_on_main_thread() const {
    std::lock_guard lock(mutex_);
    return app_;
}

std::shared_ptr<Window> QtShell::get_window(std::string_view label) {
    {
        std::lock_guard lock(mutex_);
        // The label check is only a snapshot; the window can still close before a request made
        // through the handle runs.
        if (!labels_.contains(label)) return nullptr;
    }
    // shared_from_this requires this shell to be owned by a shared_ptr.
    return std::make_shared<WindowRef>(shared_from_this(), std::string(label));
}

void QtShell::exit(int code) {
    const bool delivered = run_on_main_thread([self = shared_from_this(), code] {
        if (App* app = self->app_on_main_thread()) app->exit(code);
    });
    // For example, after detach the post fails, delivered is false, and the process ends at once
    // with the given code.
    if (!delivered) end_process_now(code);
}

void QtShell::restart() {
    const bool delivered = run_on_main_thread([self = shared_from_this()] {
        if (App* app = self->app_on_main_thread()) app->restart();
    });
    // When a restart cannot be delivered, the process ends with code 0.
    if (!delivered) end_process_now(0);
}

const AppContext& QtShell::context() const {
    return *context_;
}

void QtShell::emit_event(const std::string& event, const Json& payload,
                         const std::optional<std::string>& target_label) {
    // The delivery result is ignored, so an event sent after detach is dropped.
    run_on_main_thread([self = shared_from_this(), event, payload, target_label] {
        if (App* app = self->app_on_main_thread()) app->emit_event(event, payload, target_label);
    });
}

void QtShell::window_added(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.insert(label);
}

void QtShell::window_removed(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.erase(label);
}

void QtShell::detach() {
    std::lock_guard lock(mutex_);
    // From here on, posts return false and get_window finds no label.
    app_ = nullptr;
    labels_.clear();
}

}  // namespace kovala_framework
