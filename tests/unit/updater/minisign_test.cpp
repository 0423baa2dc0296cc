/*
 * Tests minisign verification with two keys generated once per suite: one that signs and is
 * trusted, and one whose signatures must be refused. Each case signs a fixed package in prehashed
 * or legacy mode and verifies it through the fixtures' verify_bytes. It then checks either the
 * verified file's contents or the exact error text.
 */
#include "framework/plugins/updater/minisign.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "framework/plugins/updater/verified_package.h"
#include "updater/staged_package.h"
#include "updater/updater_fixtures.h"

namespace kovala_framework::updater {
namespace {

using updater_test::base64;
using updater_test::bytes_of;
using updater_test::read_file;
using updater_test::SigningKey;
using updater_test::verify_bytes;

class Minisign : public ::testing::Test {
  protected:
    // Keys are made once for the whole suite and released in TearDownTestSuite, so the statics
    // hold nothing between suites.
    static void SetUpTestSuite() {
        key_ = std::make_unique<SigningKey>();
        other_key_ = std::make_unique<SigningKey>();
    }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
    }
    static inline std::unique_ptr<SigningKey> key_;
    static inline std::unique_ptr<SigningKey> other_key_;
    const std::vector<std::uint8_t> package_ = bytes_of("kovala-desktop package bytes\n");
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesInPlainAndBase64Form) {
    for (bool legacy : {false, true}) {
        const auto signature = key_->sign(package_, legacy);
        // Each signature is tried both as raw text and base64-wrapped, so both encodings must
        // verify.
        for (const auto& text : {signature, base64(signature)}) {
            const auto verified = verify_bytes(key_->pubkey(), text, package_);
            ASSERT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
            // The verified package exposes a file whose bytes must be exactly the ones that were
            // signed.
            EXPECT_EQ(read_file(verified.value().file()),
                      std::string(package_.begin(), package_.end()));
        }
        // The parsed flag is the inverse of legacy: a non-legacy signature is prehashed.
        EXPECT_EQ(parse_minisign_signature(signature).value().prehashed, !legacy);
    }
}

TEST_F(Minisign, RefusesTamperedBytesForeignKeysAndAlteredTrustedComments) {
    for (bool legacy : {false, true}) {
        const auto signature = key_->sign(package_, legacy);

        auto tampered = package_;
        // Flips the lowest bit of one byte, the smallest possible change to the contents.
        tampered[3] ^= 1;
        auto result = verify_bytes(key_->pubkey(), signature, tampered);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "the update's signature does not match its contents");

        // A signature from the other key, checked against this key, must fail on the key rather
        // than on the contents.
        result = verify_bytes(key_->pubkey(), other_key_->sign(package_, legacy), package_);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(),
                  "the update is signed with a different key than the configured public key");

        auto altered = signature;
        // 18 is the length of "\ntrusted comment: ", so the x lands at the start of the comment
        // text and leaves every other line untouched.
        const auto at = altered.find("\ntrusted comment: ") + 18;
        altered.insert(at, "x");
        result = verify_bytes(key_->pubkey(), altered, package_);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "the update signature's trusted comment has been altered");
    }
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
    const auto signature = key_->sign(package_);
    struct Case {
        std::string pubkey;
        std::string signature;
        const char* error;
    };
    // Each case breaks only the key or only the signature. The truncated case cuts the file just
    // before its last line, dropping the final signature line. The error is matched as a
    // substring.
    const Case cases[] = {
        {"not base64!", signature, "invalid update public key: not base64"},
        {base64("hello\nworld\n"), signature, "not a minisign public-key file"},
        {base64("untrusted comment: x\nRWQx\n"), signature, "not an Ed25519 minisign key"},
        {key_->pubkey(), "%%%", "invalid update signature: not base64"},
        {key_->pubkey(), "untrusted comment: only\n", "not a minisign signature file"},
        {key_->pubkey(), signature.substr(0, signature.rfind('\n', signature.size() - 2)),
         "not a minisign signature file"},
        {key_->pubkey(), "untrusted comment: a\nRWQx\ntrusted comment: b\nAAAA\n",
         "unsupported minisign signature"},
    };
    for (const auto& c : cases) {
        const auto result = verify_bytes(c.pubkey, c.signature, package_);
        ASSERT_FALSE(result.ok()) << c.error;
        // A substring match, so surrounding context in the message does not fail the case.
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
}

TEST_F(Minisign, LegacySignaturesAreCheckedOnlyForFilesThatFitInMemory) {
    // A legacy signature covers the bytes themselves, so a file beyond the cap is refused before
    // it is read (a sparse file: the test reads nothing either).
    updater_test::TempDir dir;
    const auto file = dir.path() / "package";
    updater_test::write_file(file, package_);
    // Grows the file to one byte past the cap as a sparse hole, so the size limit is reached
    // without writing the bytes.
    std::filesystem::resize_file(file, kMaxLegacySignedBytes + 1);
    const auto key = parse_minisign_public_key(key_->pubkey()).value();
    // The signature covers only the small original package, so the contents would not match
    // either; the expected error shows the size is what gets reported.
    const auto legacy = parse_minisign_signature(key_->sign(package_, true)).value();
    const auto result = verify_minisign_file(key, legacy, file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "the update is signed in minisign's legacy mode, which is accepted only for packages "
              "up to 67108864 bytes");
}

}  // namespace
}  // namespace kovala_framework::updater
