#pragma once
// Reading a page's command arguments. Every reader checks type, range and size before the value
// goes anywhere near the toolkit or the OS, and fails with the common invalid-args text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/command.h"
#include "framework/core/result.h"

namespace kovala_framework {

// Upper bounds on what a page may pass.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxPathParts = 256;
inline constexpr std::size_t kMaxIdBytes = 256;
inline constexpr double kMaxCoordinate = 1'000'000.0;
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 32ull * 1024 * 1024;
inline constexpr std::size_t kMaxEncodedImageBytes = 64ull * 1024 * 1024;

// The arguments as an object; anything else (bytes, a list, a number) reads as an empty object,
// so that required keys are reported missing.
const Json& args_object(const CommandCall& call);

Result<std::string> text_arg(const Json& args, std::string_view command, const char* key,
                             std::size_t max_bytes = kMaxTextBytes);
// Absent or null gives nullopt.
Result<std::optional<std::string>> optional_text_arg(const Json& args, std::string_view command,
                                                     const char* key,
                                                     std::size_t max_bytes = kMaxTextBytes);
Result<std::uint64_t> id_arg(const Json& args, std::string_view command, const char* key);
// An unsigned index no greater than `limit`.
Result<std::size_t> index_arg(const Json& args, std::string_view command, const char* key,
                              std::size_t limit);
// A finite number within +-kMaxCoordinate.
Result<double> coordinate_arg(const Json& args, std::string_view command, const char* key);
Result<bool> flag_arg(const Json& args, std::string_view command, const char* key);
Result<std::optional<bool>> optional_flag_arg(const Json& args, std::string_view command,
                                              const char* key);
Result<std::vector<std::string>> text_list_arg(const Json& args, std::string_view command,
                                               const char* key, std::size_t max_items,
                                               std::size_t max_bytes_each);
// A list of numbers 0..255; its length is checked before anything is copied.
Result<Bytes> byte_list_arg(const Json& args, std::string_view command, const char* key,
                            std::size_t max_bytes);
// A path text: no NUL, at most kMaxPathBytes.
Result<std::string> path_arg(const Json& args, std::string_view command, const char* key);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rgba_bytes() const { return std::size_t{width} * height * 4; }
};
// Width and height from 1 to kMaxImageSide and at most kMaxImagePixels in all; checked from the
// numbers alone, before any pixel memory exists.
Result<ImageSize> check_image_size(std::string_view command, std::int64_t width,
                                   std::int64_t height);

}  // namespace kovala_framework
