#pragma once
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the event loop instead of the process, so that the app's
// own end runs (held keys are let go, plugins shut down) before the process goes.
#include "framework/qt/app.h"

namespace kovala_desktop_lib {

// Installs the handlers; a signal that arrives before the event loop runs is kept for it.
void catch_termination_signals();

// From the event loop on, a caught signal asks the app to exit.
void exit_on_termination_signals(kovala_framework::App& app);

// Ends the process: with the caught signal's own disposition when one ended the app (so the
// parent sees the usual code), otherwise with this status. Skips static destructors: detached
// threads may still run.
[[noreturn]] void end_process(int status);

}  // namespace kovala_desktop_lib
