/*
 * Parses minisign public keys and signature files and checks their Ed25519 signatures with
 * libsodium, over bytes in memory or over a file read in pieces. Parsing checks the line layout,
 * the algorithm tag and the decoded lengths, then copies the fields into fixed-size arrays.
 * Verification first matches key ids, then checks the signature over the bytes or over their
 * BLAKE2b hash, then the global signature that binds the trusted comment. verify_package chains
 * parsing and file verification and builds a VerifiedPackage only when every step succeeded.
 */
#include "framework/plugins/updater/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/plugins/updater/verified_package.h"

namespace kovala_framework::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    // The function-local static runs sodium_init once; a failed start is remembered, so every
    // later call reports false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Every 4 base64 characters decode to at most 3 bytes, with 3 spare bytes on top: 56
    // characters get room for 42 + 3 = 45 bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no ignored characters, decoding stops at the first character outside the alphabet, and
    // the end check then refuses the text instead of accepting the part decoded before it.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string_view trim_line_end(std::string_view line) {
    // Dropping a trailing carriage return lets files with CRLF line ends parse like LF ones.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
    return text;
}

// Splits on '\n' without yielding a line after a final newline: "a\nb\n" gives {"a", "b"}, and an
// empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(trim_line_end(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded) {
    // The whole key file is base64 encoded once more, so this outer decode comes first; its second
    // line is then decoded as the key itself.
    const auto file = decode_base64(trim(encoded));
    if (!file) return fail("invalid update public key: not base64");
    const auto lines =
        lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return fail("invalid update public key: not a minisign public-key file");
    }
    const auto raw = decode_base64(lines[1]);
    // 42 bytes: the 2-byte tag "Ed", an 8-byte key id at offset 2 and the 32-byte key at offset
    // 10, the offsets used below.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("invalid update public key: not an Ed25519 minisign key");
    }
    MinisignPublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    text = trim(text);
    std::vector<std::uint8_t> decoded;
    // Text that begins with the untrusted-comment prefix is taken as a plain signature file;
    // anything else must decode from base64 to one. decoded owns the bytes that text then points
    // into, so it lives until the function returns.
    if (!text.starts_with(kUntrustedPrefix)) {
        auto bytes = decode_base64(text);
        if (!bytes) return fail("invalid update signature: not base64");
        decoded = std::move(*bytes);
        text = std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    }
    const auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return fail("invalid update signature: not a minisign signature file");
    }
    const auto raw = decode_base64(lines[1]);
    // 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature; "ED" marks the hashed form
    // and "Ed" the legacy form.
    if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
        return fail("invalid update signature: unsupported minisign signature");
    }
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) {
        return fail("invalid update signature: bad trusted-comment signature");
    }
    MinisignSignature signature;
    signature.prehashed = (*raw)[1] == 'D';
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    // The stored comment is the text after "trusted comment: ", and it is what check_signatures
    // appends to the signature bytes.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

namespace {

Result<void> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!sodium_ready()) return fail("the signature library could not be initialised");
    // A different key id is reported before any signature is checked, with a message that names
    // the real cause.
    if (signature.key_id != key.key_id) {
        return fail("the update is signed with a different key than the configured public key");
    }
    return {};
}

// The signed message is checked, then the trusted comment bound to it.
Result<void> check_signatures(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> message) {
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return fail("the update's signature does not match its contents");
    }
    // The message for the global signature is the 64 signature bytes followed directly by the
    // trusted comment, with no separator.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return fail("the update signature's trusted comment has been altered");
    }
    return {};
}

// Owns a read-only descriptor and closes it when destroyed; the shown caller uses size() and
// next() only once open() has reported success.
class FileReader {
  public:
    explicit FileReader(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    // fstat measures the file behind the opened descriptor, even if the path is renamed or
    // replaced afterwards.
    std::optional<std::uint64_t> size() const {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(status.st_size);
    }
    // The next piece of the file; empty at its end; nothing on a read error.
    std::optional<std::span<const std::uint8_t>> next(std::vector<std::uint8_t>& buffer) {
        ssize_t got;
        do {
            // One read of at most buffer.size() bytes; a short read simply gives a shorter piece,
            // and an interrupted read is repeated.
            got = ::read(fd_, buffer.data(), buffer.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) return std::nullopt;
        return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got));
    }

  private:
    int fd_;
};

}  // namespace

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> bytes) {
    if (auto ok = check_key_id(key, signature); !ok) return ok;
    // For the hashed form the signed message is the 64-byte BLAKE2b digest of the bytes, not the
    // bytes themselves.
    if (!signature.prehashed) return check_signatures(key, signature, bytes);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes.data(), bytes.size(), nullptr, 0);
    return check_signatures(key, signature, hash);
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file) {
    if (auto ok = check_key_id(key, signature); !ok) return ok;
    FileReader reader(file);
    const auto size = reader.open() ? reader.size() : std::nullopt;
    // errno comes from whichever of open or fstat failed.
    if (!size)
        return fail("cannot read the downloaded update: " + std::string(std::strerror(errno)));
    // Refused before reading, so a large legacy-signed file is never loaded; the hashed form has
    // no size limit here.
    if (!signature.prehashed && *size > kMaxLegacySignedBytes) {
        return fail(
            "the update is signed in minisign's legacy mode, which is accepted only for "
            "packages up to " +
            std::to_string(kMaxLegacySignedBytes) + " bytes");
    }

    // A 1 MiB buffer (1 << 20 = 1,048,576 bytes), reused for every piece.
    std::vector<std::uint8_t> buffer(1 << 20);
    std::vector<std::uint8_t> whole;  // legacy signatures only
    crypto_generichash_state state;
    // A streamed BLAKE2b with the same 64-byte output as the one-shot hash in verify_minisign, so
    // both paths check the same digest.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    while (true) {
        const auto piece = reader.next(buffer);
        if (!piece) {
            return fail("cannot read the downloaded update: " + std::string(std::strerror(errno)));
        }
        if (piece->empty()) break;
        if (signature.prehashed) {
            crypto_generichash_update(&state, piece->data(), piece->size());
        } else {
            // The size checked above was measured before reading began; this keeps the same cap
            // while reading, so a file measured at 60 MiB that grows past 64 MiB is refused here.
            if (whole.size() + piece->size() > kMaxLegacySignedBytes) {
                return fail("the downloaded update changed while it was being checked");
            }
            whole.insert(whole.end(), piece->begin(), piece->end());
        }
    }
    if (!signature.prehashed) return check_signatures(key, signature, whole);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_signatures(key, signature, hash);
}

Result<VerifiedPackage> verify_package(std::string_view public_key_base64,
                                       std::string_view signature_text,
                                       std::shared_ptr<const StagingArea> staging,
                                       std::filesystem::path file) {
    auto key = parse_minisign_public_key(public_key_base64);
    if (!key) return fail(key.error());
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return fail(signature.error());
    if (auto verified = verify_minisign_file(key.value(), signature.value(), file); !verified) {
        return fail(verified.error());
    }
    // The path reaches a VerifiedPackage only after both signatures matched; the staging area
    // moves into the package along with it.
    return VerifiedPackage(std::move(staging), std::move(file));
}

}  // namespace kovala_framework::updater
