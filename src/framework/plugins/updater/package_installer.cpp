#include "framework/plugins/updater/package_installer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

bool is_version_folder(const fs::path& folder) {
    return folder.filename().string().starts_with(kVersionFolderPrefix);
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

// Flushes the folder's entries and file data, so the renames below publish complete files.
void sync_filesystem(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace

fs::path default_install_root(const fs::path& executable) {
    auto folder = executable.parent_path();
    if (folder.filename() == "bin" && is_version_folder(folder.parent_path())) {
        folder = folder.parent_path();
    }
    return is_version_folder(folder) ? folder.parent_path() : folder;
}

Result<fs::path> install_package(const VerifiedPackage& package, const fs::path& root,
                                 std::string_view version) {
    struct stat root_status {};
    if (::stat(root.c_str(), &root_status) != 0 || !S_ISDIR(root_status.st_mode)) {
        return fail("the installation folder \"" + root.string() + "\" does not exist");
    }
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

    // 1. Unpack into a staging folder that nothing else uses.
    std::string staging_template = (root / ("." + folder_name + ".staging-XXXXXX")).string();
    if (!::mkdtemp(staging_template.data())) {
        return fail(system_error("cannot create a staging folder in " + root.string(), errno));
    }
    const fs::path staging = staging_template;
    ScopedRemoval remove_staging(staging);
    if (auto unpacked = extract_tarball(package.bytes(), staging); !unpacked) {
        return fail(unpacked.error());
    }
    ::chmod(staging.c_str(), 0755);
    sync_filesystem(staging);

    // 2. Put it in place as the version folder. A folder left by an earlier attempt at this
    //    version is swapped out in one step and removed only once "current" has moved.
    struct stat target_status {};
    const bool replacing = ::lstat(target.c_str(), &target_status) == 0;
    if (replacing) {
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) !=
            0) {
            return fail(system_error("cannot replace " + target.string(), errno));
        }
    } else if (::rename(staging.c_str(), target.c_str()) != 0) {
        return fail(system_error("cannot move the new version into " + target.string(), errno));
    }
    // From here the staging path holds either nothing or the replaced folder.
    auto undo_placement = [&] {
        if (replacing) {
            ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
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
    sync_filesystem(root);
    return target;
}

}  // namespace kovala_framework::updater
