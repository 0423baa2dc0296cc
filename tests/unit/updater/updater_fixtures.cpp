/*
 * Builds the fixtures the updater tests share, using real disk and real tools: temporary folders
 * that delete themselves, minisign key pairs and signatures made by running the minisign command
 * inside a key's own folder, gzip-compressed pax tarballs written into memory with libarchive,
 * base64 text, and recursive snapshots of folder trees. A SigningKey owns a TempDir, so its key
 * files and the scratch files of every signature live and die with it. Tests usually sign a
 * tarball from make_tarball, base64 the signature into a manifest, and compare snapshots taken
 * before and after an update to show the install folder did not change.
 */
#include "updater/updater_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace updater_test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a mutable string and
    // data() is passed, not c_str().
    std::string pattern = (fs::temp_directory_path() / "kovala-updater-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The canonical form resolves any symlinked part of the temporary folder's path, so every path
    // built later from path() is already resolved.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; a folder
    // that cannot be removed is simply left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A file that cannot be opened does not throw here; it yields an empty string.
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

static void run(const std::string& command) {
    // Output is discarded, so a failure shows only as the command text in the thrown error. Any
    // nonzero status throws, including the -1 that std::system returns when no shell could be
    // started.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

SigningKey::SigningKey() {
    const auto pub = dir_.path() / "key.pub";
    // -W makes the secret key without a password, so neither this call nor sign() waits for input.
    run("minisign -G -W -p " + pub.string() + " -s " + (dir_.path() / "key.sec").string());
    pubkey_ = base64(read_file(pub));
}

std::string SigningKey::sign(const std::vector<std::uint8_t>& bytes, bool legacy) const {
    // Every call overwrites the same package and package.minisig files in the key's folder and
    // returns the full text of the signature file, not only the signature line.
    const auto file = dir_.path() / "package";
    write_file(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
        (dir_.path() / "key.sec").string() + " -m " + file.string() + " -x " +
        (dir_.path() / "package.minisig").string());
    return read_file(dir_.path() / "package.minisig");
}

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full three-byte group becomes four characters. For example, "abcd" takes one pass for
    // "abc" and leaves i = 3 for the tail.
    for (; i + 2 < text.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
    }
    // A tail of one or two bytes is padded with '=': one byte gives two characters plus "==", two
    // bytes give three plus "=". So the 'd' left over from "abcd" becomes "ZA==", and the whole
    // result is "YWJjZA==".
    if (i < text.size()) {
        unsigned n = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < text.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::uint8_t> make_tarball(const std::vector<TarEntry>& entries) {
    struct WriterFree {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    struct EntryFree {
        void operator()(archive_entry* e) const { archive_entry_free(e); }
    };
    // The memory writer fills a fixed buffer it cannot grow, so the size is each entry's content
    // plus 1024 bytes for its header, with 1 MiB of slack on top for gzip and the archive trailer.
    std::size_t content = 0;
    for (const auto& wanted : entries) content += wanted.content.size() + 1024;
    std::vector<std::uint8_t> buffer(content + (1 << 20));
    std::size_t used = 0;
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    // A gzip filter over the restricted pax format gives the .tar.gz layout that the fake and
    // local servers hand to the updater.
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
    for (const auto& spec : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), spec.path.c_str());
        // TarEntry's mode defaults to 0644; callers pass 0755 where a file must be executable.
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(spec.mode));
        switch (spec.type) {
            case TarEntry::Type::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.content.size()));
                break;
            case TarEntry::Type::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarEntry::Type::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), spec.content.c_str());
                break;
            // A hard link is written as a regular-file entry that names its target and carries no
            // data of its own.
            case TarEntry::Type::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), spec.content.c_str());
                break;
            case TarEntry::Type::CharDevice:
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                archive_entry_set_rdev(entry.get(), makedev(1, 3));
                break;
            case TarEntry::Type::Fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
        }
        archive_write_header(writer.get(), entry.get());
        // Only regular files carry data, and the size set in their header above must equal the
        // bytes written here.
        if (spec.type == TarEntry::Type::File) {
            archive_write_data(writer.get(), spec.content.data(), spec.content.size());
        }
    }
    archive_write_close(writer.get());
    // used is final only after archive_write_close has flushed the gzip stream, so the trim has to
    // come after the close.
    buffer.resize(used);
    return buffer;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // The iterator does not follow directory symlinks by default, so a link to a folder is
    // recorded once, as a link, and nothing under it is walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        const auto status = it->symlink_status();
        // Permission bits are kept as a decimal number, so a changed mode shows up as a changed
        // entry.
        const auto mode = std::to_string(static_cast<int>(status.permissions()));
        if (fs::is_symlink(status)) {
            // Links record only their target text, so a repointed current link changes the
            // snapshot while its own permissions are ignored.
            entries[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[rel] = "folder " + mode;
        } else {
            // Files record their whole content, so comparing two snapshots catches any rewrite;
            // the map holds every byte of the tree in memory.
            entries[rel] = "file " + mode + " " + read_file(it->path());
        }
    }
    return entries;
}

}  // namespace updater_test
