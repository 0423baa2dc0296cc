#pragma once
// Path helpers for pages, done on text alone with "/" as the separator, so every caller gets the
// same answer whatever exists on disk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovala_framework {

bool path_is_absolute(std::string_view path);
// Folds repeated separators, "." and ".." segments; keeps a trailing separator. "" becomes ".".
std::string path_normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalises; no parts (or only empty ones) give ".".
std::string path_join(const std::vector<std::string>& parts);
// Works right to left until a part is absolute, falling back to `base` (an absolute folder);
// the answer is normalised and has no trailing separator.
std::string path_resolve(const std::vector<std::string>& parts, std::string_view base);
// The folder part: "/a/b" gives "/a", "a" gives ".", "/" gives "/".
std::string path_dirname(std::string_view path);
// The last segment, without a trailing separator; `suffix` is cut off when it ends the segment
// and is not the whole of it.
std::string path_basename(std::string_view path, std::optional<std::string_view> suffix = {});
// The last segment's extension with its dot; "" when there is none or the segment starts with
// its only dot.
std::string path_extname(std::string_view path);

}  // namespace kovala_framework
