/*
 * Each reader finds its key through find, treats absent and null as one case, checks type, then
 * range or size, and only then copies the value out. Failures use the shared invalid-args text
 * that names the key and command, and the first failing check decides which message the page gets.
 * Lists are checked for length before any memory is reserved. check_image_size works from numbers
 * alone and does not read the arguments.
 */
#include "framework/pageapi/page_args.h"

#include <cmath>

#include "framework/core/invalid_args.h"

namespace kovala_framework {

namespace {

// A non-object gives null, as a missing key does, so readers called on any Json report "missing"
// instead of throwing.
const Json* find(const Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// The reason repeats the command and key, e.g. "invalid args `path` for command `open`: command
// open missing required key path".
Error missing(std::string_view command, const char* key) {
    return invalid_args(key, command,
                        "command " + std::string(command) + " missing required key " + key);
}

// Checks run in order: type, then byte length (not characters), then NUL. A NUL is refused so the
// text can't read shorter to code that stops at the first NUL.
Result<std::string> checked_text(const Json& value, std::string_view command, const char* key,
                                 std::size_t max_bytes) {
    if (!value.is_string()) return invalid_args(key, command, "expected a text");
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > max_bytes) {
        return invalid_args(key, command, "longer than " + std::to_string(max_bytes) + " bytes");
    }
    if (text.find('\0') != std::string::npos) {
        return invalid_args(key, command, "holds a NUL character");
    }
    return text;
}

}  // namespace

// The empty object is static, so the returned reference stays valid after the call; a byte payload
// or a non-object JSON value reads as this empty object.
const Json& args_object(const CommandCall& call) {
    static const Json empty = Json::object();
    const auto* json = std::get_if<Json>(&call.payload);
    return json && json->is_object() ? *json : empty;
}

Result<std::string> text_arg(const Json& args, std::string_view command, const char* key,
                             std::size_t max_bytes) {
    const Json* value = find(args, key);
    // An empty string is accepted; only absent or null counts as missing.
    if (!value || value->is_null()) return missing(command, key);
    return checked_text(*value, command, key, max_bytes);
}

Result<std::optional<std::string>> optional_text_arg(const Json& args, std::string_view command,
                                                     const char* key, std::size_t max_bytes) {
    const Json* value = find(args, key);
    // Only absence or null gives nullopt; a value of the wrong type still fails.
    if (!value || value->is_null()) return std::optional<std::string>();
    auto text = checked_text(*value, command, key, max_bytes);
    // The error text is wrapped again because Result<std::string> and
    // Result<std::optional<std::string>> are different types.
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(text).value());
}

Result<std::uint64_t> id_arg(const Json& args, std::string_view command, const char* key) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    // Only the unsigned kind passes: a negative number, a signed integer and any float such as 3.0
    // are refused.
    if (!value->is_number_unsigned()) return invalid_args(key, command, "expected an id");
    return value->get<std::uint64_t>();
}

Result<std::size_t> index_arg(const Json& args, std::string_view command, const char* key,
                              std::size_t limit) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    // Takes either the unsigned kind or a signed integer that is zero or more, so a non-negative
    // integer passes however it is stored.
    if (!value->is_number_unsigned() &&
        !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
        return invalid_args(key, command, "expected a position from 0 to " + std::to_string(limit));
    }
    const auto index = value->get<std::uint64_t>();
    // The limit is inclusive: with limit 5, positions 0 to 5 pass, so a position equal to a
    // length, the end, is allowed.
    if (index > limit) {
        return invalid_args(key, command,
                            "position " + std::to_string(index) + " is past the end (" +
                                std::to_string(limit) + ")");
    }
    return static_cast<std::size_t>(index);
}

Result<double> coordinate_arg(const Json& args, std::string_view command, const char* key) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    if (!value->is_number()) return invalid_args(key, command, "expected a number");
    const double number = value->get<double>();
    // Integers and floats both pass the type check; 1e7 or -2000000 fails as out of range, and
    // isfinite catches floats set in code.
    if (!std::isfinite(number) || std::fabs(number) > kMaxCoordinate) {
        return invalid_args(key, command, "out of range");
    }
    return number;
}

Result<bool> flag_arg(const Json& args, std::string_view command, const char* key) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    // No coercion: 0, 1 and "true" are refused.
    if (!value->is_boolean()) return invalid_args(key, command, "expected true or false");
    return value->get<bool>();
}

Result<std::optional<bool>> optional_flag_arg(const Json& args, std::string_view command,
                                              const char* key) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return std::optional<bool>();
    if (!value->is_boolean()) return invalid_args(key, command, "expected true or false");
    return std::optional<bool>(value->get<bool>());
}

Result<std::vector<std::string>> text_list_arg(const Json& args, std::string_view command,
                                               const char* key, std::size_t max_items,
                                               std::size_t max_bytes_each) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    if (!value->is_array()) return invalid_args(key, command, "expected a list of texts");
    // The count is checked before reserve, so reserve never asks for more than max_items.
    if (value->size() > max_items) {
        return invalid_args(key, command, "more than " + std::to_string(max_items) + " entries");
    }
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const Json& item : *value) {
        // The first bad entry stops the read, and its message names the list's key, not the
        // entry's position.
        auto text = checked_text(item, command, key, max_bytes_each);
        if (!text) return fail(text.error());
        texts.push_back(std::move(text).value());
    }
    return texts;
}

Result<Bytes> byte_list_arg(const Json& args, std::string_view command, const char* key,
                            std::size_t max_bytes) {
    const Json* value = find(args, key);
    if (!value || value->is_null()) return missing(command, key);
    if (!value->is_array()) return invalid_args(key, command, "expected a list of bytes");
    if (value->size() > max_bytes) {
        return invalid_args(key, command, "more than " + std::to_string(max_bytes) + " bytes");
    }
    Bytes bytes;
    bytes.reserve(value->size());
    for (const Json& item : *value) {
        // -1, 1.5 and 256 are refused; the cast below is lossless once the value is 255 or less.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
            return invalid_args(key, command, "expected numbers from 0 to 255");
        }
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return bytes;
}

Result<std::string> path_arg(const Json& args, std::string_view command, const char* key) {
    return text_arg(args, command, key, kMaxPathBytes);
}

// Signed 64-bit inputs let negative or huge sides arrive intact and be refused.
Result<ImageSize> check_image_size(std::string_view command, std::int64_t width,
                                   std::int64_t height) {
    const std::string side_limit = std::to_string(kMaxImageSide);
    if (width < 1 || width > kMaxImageSide) {
        return invalid_args("width", command, "expected 1 to " + side_limit + " pixels");
    }
    if (height < 1 || height > kMaxImageSide) {
        return invalid_args("height", command, "expected 1 to " + side_limit + " pixels");
    }
    // Each side is at most 16384, so the product fits easily in 64 bits. 8192 by 4096 is exactly
    // 33554432 and passes; 16384 by 16384 fails, with the error filed under width.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
        return invalid_args(
            "width", command,
            "images may hold at most " + std::to_string(kMaxImagePixels) + " pixels");
    }
    return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace kovala_framework
