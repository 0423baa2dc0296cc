/*
 * Builds and writes the fatal report, finds the calling thread's name, and ends the process
 * without unwinding.
 */
#include "framework/core/fatal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kovala_framework {

std::string fatal_report(std::string_view message, std::string_view thread_name,
                         const SourceLocation& where) {
    std::string report = "thread '";
    report += thread_name;
    report += "' failed at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ':';
    report += std::to_string(where.column());
    report += ":\n";
    report += message;
    return report;
}

std::string current_thread_name() {
    // Only the process's first thread has a thread id equal to the process id.
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return "main";
    char name[64] = {};
    // A failed lookup or an empty name gives "<unnamed>".
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
        return "<unnamed>";
    }
    return name;
}

void fatal(std::string_view message, SourceLocation where) {
    const std::string report = fatal_report(message, current_thread_name(), where);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    // _Exit runs no atexit handlers or destructors, so both streams are flushed by hand first.
    std::_Exit(kFatalExitStatus);
}

}  // namespace kovala_framework
