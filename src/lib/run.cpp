#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "config/build_app_context.h"
#include "framework/core/fatal.h"
#include "framework/qt/builder.h"
#include "framework/qt/opener_plugin.h"
#include "framework/qt/single_instance.h"
#include "lib/dispatch_command.h"
#include "lib/shell_handlers.h"
#include "screen/screen_state.h"

namespace kovala_desktop_lib {

namespace fw = kovala_framework;

namespace {

constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

struct StartupJob {
    const fw::EmbeddedPageTable* pages = nullptr;
    std::optional<fw::AppContext> context;
};

void* build_context_on_startup_thread(void* argument) {
    auto* job = static_cast<StartupJob*>(argument);
    pthread_setname_np(pthread_self(), "kovala-startup");
    try {
        job->context = build_app_context(*job->pages);
    } catch (const ContextBuildFailure&) {
        // The report is written already; the empty context tells run.
    }
    return nullptr;
}

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
std::optional<fw::AppContext> build_context(const fw::EmbeddedPageTable& pages) {
    StartupJob job{&pages, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStartupStackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, build_context_on_startup_thread, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fw::fatal(std::string("unable to create thread with 8MiB stack: ") +
                  std::strerror(created) + " (os error " + std::to_string(created) + ")");
    }
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace

void run() {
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
        std::fflush(stderr);
        std::_Exit(fw::kFatalExitStatus);
    }

    auto ran = builder.run(std::move(*context));
    if (!ran) fw::fatal("error while running Kovala Desktop: " + ran.error());
    // The framework has cleaned up its windows and plugins. A share may still be running on
    // detached threads (the tray's "quit" does not stop it), so the process ends here without
    // running static destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(ran.value());
}

}  // namespace kovala_desktop_lib
