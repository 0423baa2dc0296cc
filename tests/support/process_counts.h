#pragma once
// What this process holds, read from /proc: /proc/self/task has one entry per thread,
// /proc/self/fd one per open descriptor.
#include <dirent.h>

#include <cstddef>

namespace kovala_test {

inline std::size_t count_entries(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

inline std::size_t thread_count() {
    return count_entries("/proc/self/task");
}

}  // namespace kovala_test
