/*
 * Creates each attempt's private staging folder under the install root and sweeps away those that
 * earlier attempts left behind. A StagingArea holds a folder lock for its whole life and removes
 * the folder on destruction. remove_leftover_staging deletes only folders whose lock it can take
 * without waiting, so it skips a live attempt's folder.
 */
#include "framework/plugins/updater/staging_area.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "framework/plugins/updater/package_installer.h"

namespace kovala_framework::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingMarker = ".staging-";
constexpr std::size_t kRandomPartLength = 6;  // mkdtemp's XXXXXX

}  // namespace

Result<std::shared_ptr<StagingArea>> StagingArea::create(const fs::path& root,
                                                         std::string_view version) {
    // A dot-prefixed name that ends in the six X's that mkdtemp replaces.
    const std::string name = "." + std::string(kVersionFolderPrefix) + std::string(version) +
                             std::string(kStagingMarker) + "XXXXXX";
    // A leftover sweep in another thread or process may take the folder between its creation
    // and our lock; then it is gone (or not ours) and we make another.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Rebuilt on each pass because mkdtemp overwrites the X's in place.
        std::string path = (root / name).string();
        if (!::mkdtemp(path.data())) {
            return fail("cannot create a staging folder in " + root.string() + ": " +
                        std::strerror(errno));
        }
        auto lock = os::FolderLock::acquire(path);
        if (lock && lock->still_at(path)) {
            return std::shared_ptr<StagingArea>(new StagingArea(fs::path(path), std::move(*lock)));
        }
    }
    return fail("cannot create a staging folder in " + root.string() + ": it keeps disappearing");
}

StagingArea::~StagingArea() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // still locked, so no sweep races with the removal
}

bool is_staging_name(std::string_view name) {
    const std::string prefix = "." + std::string(kVersionFolderPrefix);
    if (!name.starts_with(prefix)) return false;
    const auto marker = name.rfind(kStagingMarker);
    // The marker must come after at least one version character and be followed by exactly six
    // characters; rfind finds the last marker.
    return marker != std::string_view::npos && marker > prefix.size() &&
           name.size() == marker + kStagingMarker.size() + kRandomPartLength;
}

std::size_t remove_leftover_staging(const fs::path& root) {
    std::size_t removed = 0;
    std::error_code ec;
    // An iteration error ends the sweep quietly, and the count covers only what was removed.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code status_error;
        // is_directory follows links, so links to folders are excluded separately; a status error
        // reads as false and skips the entry.
        if (!is_staging_name(name) || !it->is_directory(status_error) ||
            it->is_symlink(status_error)) {
            continue;
        }
        const auto lock = os::FolderLock::try_acquire(it->path());
        if (!lock || !lock->still_at(it->path())) continue;  // a live attempt holds it
        std::error_code remove_error;
        fs::remove_all(it->path(), remove_error);
        if (!remove_error) ++removed;
    }
    return removed;
}

}  // namespace kovala_framework::updater
