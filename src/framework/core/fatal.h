#pragma once
// Unrecoverable failures: a report (message, thread name, source position) on standard error,
// then exit status 101.
#include <string>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace kovala_framework {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 on libstdc++ 12 (the sanitizer builds) has no std::source_location; the same
// compiler builtins give the caller's position.
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) noexcept {
        return SourceLocation{file, function, line, column};
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }

    const char* file_ = "";
    const char* function_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};
#endif

inline constexpr int kFatalExitStatus = 101;

// The report exactly as written, without the trailing line end.
std::string fatal_report(std::string_view message, std::string_view thread_name,
                         const SourceLocation& where);

// The calling thread's name ("main" on the process's first thread).
std::string current_thread_name();

[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

}  // namespace kovala_framework
