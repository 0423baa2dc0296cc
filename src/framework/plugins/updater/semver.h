#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) as release manifests and the package
// identity carry them.
#include <compare>
#include <string>
#include <string_view>

#include "framework/core/app_context.h"
#include "framework/core/result.h"

namespace kovala_framework::updater {

Result<SemanticVersion> parse_semver(std::string_view text);

// Precedence as semantic versioning defines it: numeric parts, then a release ranks above any
// of its pre-releases, pre-release identifiers compared one by one; build metadata is ignored.
std::strong_ordering compare_semver(const SemanticVersion& a, const SemanticVersion& b);

std::string to_string(const SemanticVersion& version);

}  // namespace kovala_framework::updater
