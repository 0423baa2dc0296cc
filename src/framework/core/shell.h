#pragma once
// The running application as handlers see it. The Qt implementation lives in framework/qt;
// tests use fakes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/app_context.h"
#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework {

// A window, looked up by label. Requests made off the main thread are posted to it.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;
};

class Shell {
  public:
    virtual ~Shell() = default;
    // Runs the task later on the main thread; false when it could not be posted.
    virtual bool post_to_main_thread(std::function<void()> task) = 0;
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    // Ends the event loop and the process with the code.
    virtual void exit(int code) = 0;
    // Starts a fresh copy of the program, then exits with 0.
    virtual void restart() = 0;
    virtual const AppContext& context() const = 0;
    // Sends an event to the pages (every window, or the one with the target label).
    virtual void emit_event(const std::string& event, const Json& payload,
                            const std::optional<std::string>& target_label) = 0;
};

using ShellHandle = std::shared_ptr<Shell>;

}  // namespace kovala_framework
