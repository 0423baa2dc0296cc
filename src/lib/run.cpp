#include "lib/run.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "commands/inject_input.h"
#include "config/build_app_context.h"
#include "framework/core/fatal.h"
#include "framework/plugins/process/relaunch.h"
#include "framework/qt/builder.h"
#include "framework/qt/opener_plugin.h"
#include "framework/qt/single_instance.h"
#include "lib/dispatch_command.h"
#include "lib/shell_handlers.h"
#include "lib/sized_stack_thread.h"
#include "lib/termination_signals.h"
#include "platform/displays.h"
#include "screen/product_wiring.h"
#include "screen/screen_state.h"

namespace kovala_desktop_lib {

namespace fw = kovala_framework;

namespace {

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
std::optional<fw::AppContext> build_context(const fw::EmbeddedPageTable& pages) {
    std::optional<fw::AppContext> context;
    const int failed = run_on_sized_stack_thread("kovala-startup", kStartupStackBytes, [&] {
        try {
            context = build_app_context(pages);
        } catch (const ContextBuildFailure&) {
            // The report is written already; the empty context tells run.
        }
    });
    if (failed != 0) {
        fw::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed) +
                  " (os error " + std::to_string(failed) + ")");
    }
    return context;
}

}  // namespace

void run() {
    // A copy that a relaunch started lets the copy that started it end first.
    fw::wait_for_relaunching_copy();
    catch_termination_signals();

    fw::Builder builder;
    builder.manage(screen::ScreenState{});
    builder.plugin(std::make_unique<fw::SingleInstancePlugin>(on_second_instance));
    builder.plugin(std::make_unique<fw::OpenerPlugin>());
    builder.setup(setup_app);
    builder.invoke_handler(dispatch_command);

    const fw::EmbeddedPageTable& pages = embedded_page_table();
    std::optional<fw::AppContext> context = build_context(pages);
    if (!context) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        end_process(fw::kFatalExitStatus);
    }

    // A second start hands over before it needs a display, so it works without one.
    fw::hand_over_to_running_copy(context->settings.bundle_identifier);
    if (auto problem = platform::display_server_problem()) {
        fw::fatal("error while running Kovala Desktop: " + *problem);
    }

    auto ran = builder.run(std::move(*context));
    if (!ran) fw::fatal("error while running Kovala Desktop: " + ran.error());
    // Every normal end comes here: the last window closed, the tray's quit, the page's exit or
    // restart, SIGTERM, SIGINT, SIGHUP or SIGQUIT. Keys held through remote input are let go first.
    commands::release_input_handle();
    // A share still running (the tray's "quit" does not stop one) leaves its room and ends its
    // capture thread, so the room hears the leave rather than a dropped connection.
    if (auto state = builder.states().try_get<screen::ScreenState>()) {
        (void)screen::stop_screen_publish(*state);
    }
    // The framework has cleaned up its windows and plugins; nothing is left that static
    // destructors would need to release.
    end_process(ran.value());
}

}  // namespace kovala_desktop_lib
