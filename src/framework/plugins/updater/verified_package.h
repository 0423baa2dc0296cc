#pragma once
// A downloaded package file whose minisign signature checked out, in the staging folder that
// keeps it. Only verify_package makes one, so code that takes a VerifiedPackage can never see
// unchecked bytes. It moves but never copies: whoever holds it decides when the folder goes.
#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/core/result.h"
#include "framework/plugins/updater/staging_area.h"

namespace kovala_framework::updater {

class VerifiedPackage {
  public:
    const std::filesystem::path& file() const { return file_; }
    const StagingArea& staging() const { return *staging_; }

    VerifiedPackage(VerifiedPackage&&) noexcept = default;
    VerifiedPackage& operator=(VerifiedPackage&&) noexcept = default;
    VerifiedPackage(const VerifiedPackage&) = delete;
    VerifiedPackage& operator=(const VerifiedPackage&) = delete;

  private:
    friend Result<VerifiedPackage> verify_package(std::string_view, std::string_view,
                                                  std::shared_ptr<const StagingArea>,
                                                  std::filesystem::path);
    VerifiedPackage(std::shared_ptr<const StagingArea> staging, std::filesystem::path file)
        : staging_(std::move(staging)), file_(std::move(file)) {}
    std::shared_ptr<const StagingArea> staging_;
    std::filesystem::path file_;
};

// Checks the file (inside `staging`) against the signature file text with the base64
// public-key file.
Result<VerifiedPackage> verify_package(std::string_view public_key_base64,
                                       std::string_view signature_text,
                                       std::shared_ptr<const StagingArea> staging,
                                       std::filesystem::path file);

}  // namespace kovala_framework::updater
