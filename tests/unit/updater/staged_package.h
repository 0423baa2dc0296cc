#pragma once
// Verifies bytes the way a download does: written into a staging folder and checked from there.
// The folder goes into `root` when one is given, else into a scratch folder.
#include "framework/plugins/updater/verified_package.h"
#include "updater/updater_fixtures.h"

namespace updater_test {

inline kovala_framework::Result<kovala_framework::updater::VerifiedPackage> verify_bytes(
    const std::string& pubkey, const std::string& signature, const std::vector<std::uint8_t>& bytes,
    const std::filesystem::path& root = {}) {
    static TempDir scratch;  // outside any install root under test
    auto staging = kovala_framework::updater::StagingArea::create(
        root.empty() ? scratch.path() : root, "0.0.0");
    if (!staging) return kovala_framework::fail(staging.error());
    const auto file = staging.value()->path() / "package";
    write_file(file, bytes);
    return kovala_framework::updater::verify_package(pubkey, signature, staging.value(), file);
}

}  // namespace updater_test
