#include "lib/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kovala_desktop_lib {
namespace {

// The handler writes the signal's number here; the event loop reads it.
int wake_pipe[2] = {-1, -1};
std::atomic<int> caught_signal{0};

void on_termination_signal(int number) {
    const int saved = errno;
    caught_signal.store(number);
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void catch_termination_signals() {
    if (wake_pipe[0] >= 0) return;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // keep the default action
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP comes when the terminal the app was started from goes away, SIGQUIT from its quit
    // key; each ends the app as SIGTERM does.
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction inherited {};
        // Started under nohup: the terminal going away is meant to leave the app running.
        if (number == SIGHUP && ::sigaction(number, nullptr, &inherited) == 0 &&
            inherited.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
}

void exit_on_termination_signals(kovala_framework::App& app) {
    if (wake_pipe[0] < 0) return;
    auto notifier = std::make_unique<QSocketNotifier>(wake_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&app] {
        unsigned char drained[16];
        while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
        app.exit(0);
    });
    app.keep_alive(std::move(notifier));
}

void end_process(int status) {
    std::fflush(nullptr);
    if (const int number = caught_signal.load(); number != 0) {
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
    std::_Exit(status);
}

}  // namespace kovala_desktop_lib
