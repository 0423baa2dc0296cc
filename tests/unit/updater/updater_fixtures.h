#pragma once
// Shared test helpers: temporary folders, throwaway minisign keys, handmade tarballs and
// snapshots of folder trees.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::vector<std::uint8_t> bytes_of(const std::string& text);
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes);

// A key pair made with `minisign -G -W` in its own folder.
class SigningKey {
  public:
    SigningKey();
    // Base64 of the public-key file, as the updater settings carry it.
    const std::string& pubkey() const { return pubkey_; }
    // The signature file for the bytes, from `minisign -S` (prehashed, or legacy with -l).
    std::string sign(const std::vector<std::uint8_t>& bytes, bool legacy = false) const;

  private:
    TempDir dir_;
    std::string pubkey_;
};

std::string base64(const std::string& text);

struct TarEntry {
    enum class Type { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
    std::string path;
    Type type = Type::File;
    std::string content;  // file data, or the link target
    int mode = 0644;
};

// A gzip-compressed tarball of the entries, in order.
std::vector<std::uint8_t> make_tarball(const std::vector<TarEntry>& entries);

// Every entry under the folder, links not followed: relative path -> kind, mode and content.
std::map<std::string, std::string> snapshot(const fs::path& root);

}  // namespace updater_test
