#include "framework/plugins/updater/package_installer.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "framework/plugins/updater/os/filesystem_sync.h"
#include "framework/plugins/updater/os/folder_lock.h"
#include "framework/plugins/updater/os/path_exchange.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/staging_area.h"
#include "framework/plugins/updater/tarball_extract.h"

namespace kovala_framework::updater {

namespace fs = std::filesystem;

namespace {

std::string system_error(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string random_suffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kAlphabet[device() % (sizeof(kAlphabet) - 1)];
    return suffix;
}

// Removes a folder tree on every path out unless released.
class ScopedRemoval {
  public:
    explicit ScopedRemoval(fs::path path) : path_(std::move(path)) {}
    ScopedRemoval(const ScopedRemoval&) = delete;
    ScopedRemoval& operator=(const ScopedRemoval&) = delete;
    ~ScopedRemoval() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    void release() { path_.clear(); }

  private:
    fs::path path_;
};

// The version "current" points at, when it names one of our version folders.
std::optional<SemanticVersion> current_version(const fs::path& current) {
    std::error_code ec;
    const auto target = fs::read_symlink(current, ec).filename().string();
    if (ec || !target.starts_with(kVersionFolderPrefix)) return std::nullopt;
    auto version = parse_semver(std::string_view(target).substr(kVersionFolderPrefix.size()));
    if (!version) return std::nullopt;
    return std::move(version).value();
}

Result<fs::path> install_verified(const VerifiedPackage& package, const fs::path& root,
                                  std::string_view version, std::uint64_t max_unpacked_bytes) {
    struct stat root_status {};
    if (::stat(root.c_str(), &root_status) != 0 || !S_ISDIR(root_status.st_mode)) {
        return fail("the installation folder \"" + root.string() + "\" does not exist");
    }
    const auto root_lock = os::FolderLock::acquire(root);
    if (!root_lock) {
        return fail(system_error("cannot lock the installation folder " + root.string(), errno));
    }
    remove_leftover_staging(root);

    const fs::path current = root / kCurrentLinkName;
    struct stat current_status {};
    const bool has_current = ::lstat(current.c_str(), &current_status) == 0;
    if (has_current && !S_ISLNK(current_status.st_mode)) {
        return fail("\"" + current.string() + "\" is not a link, so it cannot be switched");
    }
    const std::string folder_name = std::string(kVersionFolderPrefix) + std::string(version);
    const fs::path target = root / folder_name;
    std::error_code ec;
    if (has_current && fs::equivalent(current, target, ec)) {
        return fail("version " + std::string(version) + " is already installed");
    }
    if (const auto installed = has_current ? current_version(current) : std::nullopt;
        installed && parse_semver(version) &&
        compare_semver(*installed, parse_semver(version).value()) > 0) {
        return fail("version " + to_string(*installed) +
                    " is already installed, which is newer than " + std::string(version));
    }

    // 1. Unpack inside the package's staging folder, which nothing else uses.
    const fs::path staging = package.staging().path() / "unpacked";
    fs::remove_all(staging, ec);  // what an earlier failed attempt at this package left
    if (::mkdir(staging.c_str(), 0700) != 0) {
        return fail(system_error("cannot create a staging folder in " + root.string(), errno));
    }
    ScopedRemoval remove_staging(staging);
    if (auto unpacked = extract_tarball(package.file(), staging, max_unpacked_bytes); !unpacked) {
        return fail(unpacked.error());
    }
    ::chmod(staging.c_str(), 0755);
    os::sync_filesystem_of(staging);

    // 2. Put it in place as the version folder. A folder left by an earlier attempt at this
    //    version is swapped out in one step and removed only once "current" has moved.
    struct stat target_status {};
    const bool replacing = ::lstat(target.c_str(), &target_status) == 0;
    if (replacing) {
        if (const auto error = os::exchange_paths(staging, target)) {
            return fail("cannot replace " + target.string() + ": " + error.message());
        }
    } else if (::rename(staging.c_str(), target.c_str()) != 0) {
        return fail(system_error("cannot move the new version into " + target.string(), errno));
    }
    // From here the staging path holds either nothing or the replaced folder.
    auto undo_placement = [&] {
        if (replacing) {
            os::exchange_paths(staging, target);
        } else {
            std::error_code ignored;
            fs::remove_all(target, ignored);
        }
    };

    // 3. Point "current" at it: a new link under a private name, renamed over the old one.
    fs::path new_link;
    for (int attempt = 0; attempt < 16 && new_link.empty(); ++attempt) {
        const fs::path candidate = root / (".current-" + random_suffix());
        if (::symlink(folder_name.c_str(), candidate.c_str()) == 0) {
            new_link = candidate;
        } else if (errno != EEXIST) {
            const int error = errno;
            undo_placement();
            return fail(system_error("cannot create the link to the new version", error));
        }
    }
    if (new_link.empty()) {
        undo_placement();
        return fail("cannot create the link to the new version: no free name");
    }
    if (::rename(new_link.c_str(), current.c_str()) != 0) {
        const int error = errno;
        ::unlink(new_link.c_str());
        undo_placement();
        return fail(system_error("cannot switch " + current.string(), error));
    }
    os::sync_filesystem_of(root);
    return target;
}

}  // namespace

Result<fs::path> install_package(VerifiedPackage package, const fs::path& root,
                                 std::string_view version, std::uint64_t max_unpacked_bytes) {
    auto installed = install_verified(package, root, version, max_unpacked_bytes);
    // The attempt's staging folder (the package file, what is left of the unpacked tree) goes
    // now, before the answer: a refused package is downloaded again if it is wanted again.
    { [[maybe_unused]] const VerifiedPackage done = std::move(package); }
    return installed;
}

}  // namespace kovala_framework::updater
