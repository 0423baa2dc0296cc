/*
 * Swaps two existing paths in one atomic step through Linux renameat2 with RENAME_EXCHANGE, and
 * returns errno as a generic error code on failure.
 */
#include "framework/plugins/updater/os/path_exchange.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include <cerrno>

namespace kovala_framework::updater::os {

std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    return {errno, std::generic_category()};
}

}  // namespace kovala_framework::updater::os
