#pragma once
// The shell handle on Qt. Safe to use from any thread: window requests made off the main thread
// are posted to it.
#include <mutex>
#include <set>
#include <string>

#include "framework/core/shell.h"

namespace kovala_framework {

class App;

class QtShell : public Shell, public std::enable_shared_from_this<QtShell> {
  public:
    explicit QtShell(App& app);

    bool post_to_main_thread(std::function<void()> task) override;
    std::shared_ptr<Window> get_window(std::string_view label) override;
    void exit(int code) override;
    void restart() override;
    const AppContext& context() const override;
    void emit_event(const std::string& event, const Json& payload,
                    const std::optional<std::string>& target_label) override;

    // Called by the app on the main thread.
    void window_added(const std::string& label);
    void window_removed(const std::string& label);
    void detach();
    // Runs the task now when called on the main thread, else posts it.
    bool run_on_main_thread(std::function<void()> task);
    App* app_on_main_thread() const;

  private:
    mutable std::mutex mutex_;
    App* app_;
    const AppContext* context_;
    std::set<std::string, std::less<>> labels_;
};

bool on_main_thread();

}  // namespace kovala_framework
