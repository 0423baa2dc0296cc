/*
 * Unpacks a tar package with libarchive and checks each entry before the disk writer sees it.
 * relative_entry_path normalises names and refuses absolute or ".." ones. link_target_stays_inside
 * judges symbolic link targets as text, and goes_through_link refuses any entry beneath a symbolic
 * link recorded earlier. Entry paths and hard-link targets are rewritten to absolute paths under
 * the canonical destination. Size is limited by each header's declared size before writing and by
 * the data block ends while writing. Once the writer is closed, every recorded symbolic link is
 * resolved on disk and must land inside the destination.
 */
#include "framework/plugins/updater/tarball_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

namespace kovala_framework::updater {

namespace {

// The deleters let the reader and writer be freed on every early return from extract_tarball.
struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

// Splits on '/' and drops empty parts and ".", so "./a//b/" gives {"a", "b"}; ".." is kept for the
// callers to judge.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// archive_error_string can return null, so a fixed text stands in for it.
std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// True when the path itself or one of its parents is a link made earlier.
bool goes_through_link(const std::string& path, const std::set<std::string>& links) {
    // Checks each prefix that ends before a slash, so "a/b/c" tests "a" and "a/b", then the whole
    // path; `links` holds normalised relative paths.
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        if (links.count(path.substr(0, at))) return true;
    }
    return links.count(path) > 0;
}

// The writer's failure, named plainly when the disk is full.
std::string write_error(archive* writer, const std::string& name) {
    if (archive_errno(writer) == ENOSPC) {
        return "there is not enough free disk space to unpack the update";
    }
    return "cannot unpack \"" + name + "\": " + archive_error(writer);
}

// Compares whole components, not characters, so "/r/ab" is not inside "/r/a"; both paths are
// canonical where this is called.
bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto [root_end, path_it] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

}  // namespace

std::optional<std::string> relative_entry_path(std::string_view path) {
    // An empty name is refused here, as is an entry whose pathname was null.
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::string out;
    for (auto part : components(path)) {
        // Any ".." is refused, even one that would stay inside, such as "a/../b".
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    // "." and "./" give the empty string, which the caller treats as the folder itself.
    return out;
}

bool link_target_stays_inside(std::string_view link_path, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth starts at the number of folders above the link: for "a/b/l" it is 2, so "../../x" goes
    // 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused.
    auto depth = static_cast<long>(components(link_path).size()) - 1;  // the link's folder
    for (auto part : components(target)) {
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

Result<void> extract_tarball(const std::filesystem::path& package,
                             const std::filesystem::path& destination,
                             std::uint64_t max_unpacked_bytes) {
    std::error_code ec;
    // Canonical, so entry paths built from it and the links resolved at the end compare on the
    // same absolute form; a missing destination fails here.
    const auto root = std::filesystem::canonical(destination, ec);
    if (ec) return fail("cannot open the folder to unpack into: " + ec.message());

    Reader reader(archive_read_new());
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) return fail("out of memory while unpacking the update");
    // Any compression filter is accepted, but only the tar format.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    // Restores times and permissions, and has the disk writer itself refuse writing through
    // symbolic links and paths with "..", behind the checks below.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Reads in blocks of 1 MiB.
    if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 20) != ARCHIVE_OK) {
        return fail("the update package is not a tar archive: " + archive_error(reader.get()));
    }

    const auto too_large = [&] {
        return fail("the update unpacks to more than " + std::to_string(max_unpacked_bytes) +
                    " bytes, the limit for an update");
    };
    std::uint64_t unpacked = 0;  // what the entries declare, then what they actually hold
    std::set<std::string> links;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) {  // a warning (an unknown header field) is no harm
            return fail("the update package is damaged: " + archive_error(reader.get()));
        }
        const char* raw_name = archive_entry_pathname(entry);
        // A null pathname becomes "", which relative_entry_path refuses.
        const std::string name = raw_name ? raw_name : "";
        const auto path = relative_entry_path(name);
        if (!path || goes_through_link(*path, links)) {
            return fail("the update package holds an unsafe path \"" + name + "\"");
        }
        if (path->empty()) continue;  // the folder itself

        const auto type = archive_entry_filetype(entry);
        // A hard link must name an earlier entry's relative path, not the folder itself and not
        // one beneath a symbolic link; the writer is given its absolute path under root.
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const auto target = relative_entry_path(hardlink);
            if (!target || target->empty() || goes_through_link(*target, links)) {
                return fail("the update package holds a link that leads outside: \"" + name + "\"");
            }
            archive_entry_set_hardlink(entry, (root / *target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_target_stays_inside(*path, target)) {
                return fail("the update package holds a link that leads outside: \"" + name + "\"");
            }
            // Recorded so that later entries beneath it are refused and so that it is resolved on
            // disk at the end; hard links are not recorded.
            links.insert(*path);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail("the update package holds a special file \"" + name + "\"");
        }
        archive_entry_set_pathname(entry, (root / *path).c_str());
        // The mask drops the setuid, setgid and sticky bits.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        // Checked before anything is written, so a package that declares too much is refused
        // at once; the data blocks below are counted too, in case a header lies.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > max_unpacked_bytes - unpacked) {
            return too_large();
        }
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return fail(write_error(writer.get(), name));
        }
        std::uint64_t entry_bytes = 0;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read_status;
        while ((read_status = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
               ARCHIVE_OK) {
            // A negative offset counts as 0; each block's end is measured from the start of the
            // entry.
            const auto end = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0)) + size;
            entry_bytes = std::max(entry_bytes, end);
            // entry_bytes is the furthest end seen, not a sum, so sparse holes are not
            // double-counted. unpacked never exceeds the limit, so the subtraction cannot wrap:
            // with a limit of 100 and 60 unpacked, a block ending at 41 is refused.
            if (entry_bytes > max_unpacked_bytes - unpacked) return too_large();
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                return fail(write_error(writer.get(), name));
            }
        }
        // The loop stops on any status other than ARCHIVE_OK, so a warning here also counts as
        // damage.
        if (read_status != ARCHIVE_EOF) {
            return fail("the update package is damaged: " + archive_error(reader.get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return fail(write_error(writer.get(), name));
        }
        // A sparse entry takes its declared size on disk once finished.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            entry_bytes =
                std::max(entry_bytes, static_cast<std::uint64_t>(archive_entry_size(entry)));
        }
        // Both checks keep entry_bytes within the room left, so the total stays within
        // max_unpacked_bytes.
        unpacked += entry_bytes;
    }
    // Closing the disk writer can still fail after every entry was written, including for lack of
    // space.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        if (archive_errno(writer.get()) == ENOSPC) {
            return fail("there is not enough free disk space to unpack the update");
        }
        return fail("cannot finish unpacking the update: " + archive_error(writer.get()));
    }

    // Read as text every link stays inside; resolved on disk, a link through another link
    // might not, so each one must resolve to something inside the folder.
    for (const auto& link : links) {
        // canonical follows every link and fails on a dangling one, which is refused too.
        const auto resolved = std::filesystem::canonical(root / link, ec);
        if (ec || !inside(resolved, root)) {
            return fail("the update package holds a link that leads outside: \"" + link + "\"");
        }
    }
    return {};
}

}  // namespace kovala_framework::updater
