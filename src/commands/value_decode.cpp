#include "commands/value_decode.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace kovala_desktop_lib::commands {

using kovala_framework::fail;
using kovala_framework::Json;
using kovala_framework::Result;

namespace {

template <class Number>
std::string shortest_text(Number number) {
    // 32 bytes hold any 64-bit integer and the shortest round-trip form of any double.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc{}) return "?";
    return std::string(buffer, end);
}

// Quotation marks and backslashes get a backslash; control bytes are spelled out so the text
// stays on one line. Other bytes, valid UTF-8 or not, are copied as they are.
void append_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + shortest_text(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + shortest_text(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + shortest_text(value.get<double>()) + "`";
        case Json::value_t::string: {
            std::string out = "string ";
            append_quoted(out, value.get_ref<const std::string&>());
            return out;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
    }
    return "null";
}

std::string invalid_type(const Json& value, std::string_view expected) {
    std::string text = "invalid type: " + describe_value(value) + ", expected ";
    text += expected;
    return text;
}

Result<double> decode_f64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return static_cast<double>(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return value.get<double>();
        default:
            return fail(invalid_type(value, "f64"));
    }
}

Result<std::string> decode_text(const Json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

}  // namespace kovala_desktop_lib::commands
