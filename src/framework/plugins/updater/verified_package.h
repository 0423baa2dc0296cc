#pragma once
// Package bytes whose minisign signature checked out. Only verify_package makes one, so code
// that takes a VerifiedPackage can never see unchecked bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "framework/core/result.h"

namespace kovala_framework::updater {

class VerifiedPackage {
  public:
    std::span<const std::uint8_t> bytes() const { return *bytes_; }

  private:
    friend Result<VerifiedPackage> verify_package(std::string_view, std::string_view,
                                                  std::vector<std::uint8_t>);
    explicit VerifiedPackage(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// Checks `bytes` against the signature file text with the base64 public-key file.
Result<VerifiedPackage> verify_package(std::string_view public_key_base64,
                                       std::string_view signature_text,
                                       std::vector<std::uint8_t> bytes);

}  // namespace kovala_framework::updater
