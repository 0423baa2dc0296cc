#pragma once
// Assembles an application: shared state, plugins, the setup hook and the command dispatcher,
// then builds it from the context and runs its event loop on the calling (main) thread.
#include <memory>
#include <vector>

#include "framework/core/app_context.h"
#include "framework/core/plugin.h"
#include "framework/core/result.h"
#include "framework/core/state_registry.h"
#include "framework/plugins/process/process_arguments.h"
#include "framework/qt/app.h"

namespace kovala_framework {

class Builder {
  public:
    Builder();

    template <class T>
    Builder& manage(T state) {
        states_->manage(std::move(state));
        return *this;
    }
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(CommandDispatcher dispatcher);

    // Builds the application and runs it until it ends; the exit code, or the build's error.
    Result<int> run(AppContext context);
    // The shared state, still there once the loop has ended.
    const StateRegistry& states() const { return *states_; }

  private:
    std::shared_ptr<StateRegistry> states_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    CommandDispatcher dispatcher_;
};

}  // namespace kovala_framework
