#pragma once
// minisign public keys and signatures (Ed25519), checked with libsodium.
//
// Public-key file: an "untrusted comment:" line, then base64 of "Ed" + 8-byte key id + 32-byte
// key. Signature file: an "untrusted comment:" line; base64 of the algorithm ("Ed" signs the
// bytes themselves, "ED" signs their BLAKE2b-512 hash) + key id + 64-byte signature; a
// "trusted comment:" line; base64 of the global signature over signature + trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace kovala_framework::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// `encoded` is the whole public-key file, base64 encoded (how the settings carry it).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// `text` is the signature file, as plain text or base64 encoded.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> bytes);

// A legacy (not prehashed) signature covers the bytes themselves, so checking it needs the whole
// file in memory; such files are accepted only up to this size.
inline constexpr std::uint64_t kMaxLegacySignedBytes = 64ull * 1024 * 1024;

// Checks a file, reading it in pieces when the signature is prehashed.
Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file);

}  // namespace kovala_framework::updater
