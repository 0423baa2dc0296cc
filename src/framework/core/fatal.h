#pragma once
// Unrecoverable failures: a report (message, thread name, source position) on standard error,
// then exit status 101.
#include <source_location>
#include <string>
#include <string_view>

namespace kovala_framework {

inline constexpr int kFatalExitStatus = 101;

// The report exactly as written, without the trailing line end.
std::string fatal_report(std::string_view message, std::string_view thread_name,
                         const std::source_location& where);

// The calling thread's name ("main" on the process's first thread).
std::string current_thread_name();

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace kovala_framework
