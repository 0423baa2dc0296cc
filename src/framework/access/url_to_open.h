#pragma once
// Bounds on the links a page asks the desktop to open, checked before any pattern or program
// sees them.
#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/result.h"
#include "framework/core/shortened_text.h"

namespace kovala_framework {

inline constexpr std::size_t kMaxUrlToOpen = 4096;

// Refuses a URL longer than kMaxUrlToOpen bytes, one that does not parse, and one with an
// authority (or a web scheme) but no host. The text is the invalid-arguments text of `command`.
Result<void> check_url_to_open(std::string_view url, std::string_view command);

}  // namespace kovala_framework
