#pragma once
// Swapping two paths in one step, so neither is ever missing in between.
#include <filesystem>
#include <system_error>

namespace kovala_framework::updater::os {

// Exchanges what the two paths name (both must exist); an error code when it cannot.
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kovala_framework::updater::os
