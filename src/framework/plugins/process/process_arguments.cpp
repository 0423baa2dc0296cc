/*
 * Reads /proc/self/cmdline, where the kernel keeps each argument followed by a NUL, and splits it
 * at the NULs. An unreadable or empty file yields the one-element list {"kovala_desktop"}.
 */
#include "framework/plugins/process/process_arguments.h"

#include <fstream>
#include <iterator>

namespace kovala_framework {

std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // A final NUL ends the loop without adding an empty argument; empty arguments in the middle
    // are kept.
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (arguments.empty()) arguments.emplace_back("kovala_desktop");
    return arguments;
}

}  // namespace kovala_framework
