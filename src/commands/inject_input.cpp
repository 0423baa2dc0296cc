#include "commands/inject_input.h"

#include "commands/input_injection.h"
#include "platform/input_simulator.h"

namespace kovala_desktop_lib::commands {

kovala_framework::CommandResult inject_input(InputEvent event, screen::ScreenState& state,
                                             kovala_framework::ShellHandle app) {
    auto replayed = with_input_handle(event, state, app);
    if (!replayed) return kovala_framework::CommandResult::failure(replayed.error());
    return kovala_framework::CommandResult::success();
}

kovala_framework::CommandResult request_permissions() {
    auto handle = platform::create_input_simulator(platform::InputSimulatorSettings{});
    if (!handle) return kovala_framework::CommandResult::failure(handle.error());
    return kovala_framework::CommandResult::success();
}

}  // namespace kovala_desktop_lib::commands
