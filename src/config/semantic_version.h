/*
 * Declares the semver parser that fills a SemanticVersion from text or returns an error message.
 */
#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH[-PRE][+BUILD].
#include <string_view>

#include "framework/core/app_context.h"
#include "framework/core/result.h"

namespace kovala_desktop_lib {

kovala_framework::Result<kovala_framework::SemanticVersion> parse_semantic_version(
    std::string_view text);

}  // namespace kovala_desktop_lib
