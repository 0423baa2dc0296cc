#include "commands/decode_input_event.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "commands/value_decode.h"

namespace kovala_desktop_lib::commands {

using kovala_framework::fail;
using kovala_framework::Json;
using kovala_framework::Result;

namespace {

constexpr std::size_t kMaxFields = 3;

enum class FieldType { Number, Text };

struct Field {
    std::string_view name;
    FieldType type;
};

// One variant of the wire form, at the same position as in InputEvent.
struct Shape {
    std::string_view kind;
    std::size_t field_count;
    std::array<Field, kMaxFields> fields;
    std::string_view too_short;  // expectation when an array form ends too early
};

constexpr Field kX{"x", FieldType::Number};
constexpr Field kY{"y", FieldType::Number};
constexpr Field kDy{"dy", FieldType::Number};
constexpr Field kButton{"button", FieldType::Text};
constexpr Field kAction{"action", FieldType::Text};
constexpr Field kCode{"code", FieldType::Text};

// clang-format off
constexpr std::array<Shape, std::variant_size_v<InputEvent>> kShapes{{
    {"move",       2, {kX, kY},          "struct variant InputEvent::Move with 2 elements"},
    {"down",       3, {kX, kY, kButton}, "struct variant InputEvent::Down with 3 elements"},
    {"up",         3, {kX, kY, kButton}, "struct variant InputEvent::Up with 3 elements"},
    {"click",      3, {kX, kY, kButton}, "struct variant InputEvent::Click with 3 elements"},
    {"scroll",     3, {kX, kY, kDy},     "struct variant InputEvent::Scroll with 3 elements"},
    {"key",        2, {kAction, kCode},  "struct variant InputEvent::Key with 2 elements"},
    {"langtoggle", 0, {},                ""},
}};
// clang-format on

constexpr std::string_view kEnumExpectation = "internally tagged enum InputEvent";
constexpr std::string_view kTagExpectation = "variant identifier";

// Decoded field values, by declared position.
struct Fields {
    std::array<double, kMaxFields> numbers{};
    std::array<std::string, kMaxFields> texts{};
    std::array<bool, kMaxFields> present{};
};

Result<std::size_t> read_tag(const Json& tag) {
    if (!tag.is_string()) return fail(invalid_type(tag, kTagExpectation));
    const auto& name = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kShapes.size(); ++i) {
        if (kShapes[i].kind == name) return i;
    }
    return fail("unknown variant `" + name +
                "`, expected one of `move`, `down`, `up`, `click`, `scroll`, `key`, `langtoggle`");
}

Result<void> decode_field(const Json& value, const Field& field, std::size_t position,
                          Fields& out) {
    if (field.type == FieldType::Number) {
        auto number = decode_f64(value);
        if (!number) return fail(number.error());
        out.numbers[position] = number.value();
    } else {
        auto text = decode_text(value);
        if (!text) return fail(text.error());
        out.texts[position] = std::move(text).value();
    }
    out.present[position] = true;
    return {};
}

std::string invalid_length(std::size_t count, std::string_view expectation) {
    std::string text = "invalid length " + std::to_string(count) + ", expected ";
    text += expectation;
    return text;
}

Result<void> decode_object_fields(const Json& object, const Shape& shape, Fields& out) {
    // Entries come in ascending byte order of their keys; unknown keys (and "kind") are skipped
    // without looking at their values.
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        for (std::size_t i = 0; i < shape.field_count; ++i) {
            if (shape.fields[i].name != entry.key()) continue;
            if (auto decoded = decode_field(entry.value(), shape.fields[i], i, out); !decoded) {
                return decoded;
            }
            break;
        }
    }
    for (std::size_t i = 0; i < shape.field_count; ++i) {
        if (!out.present[i])
            return fail("missing field `" + std::string(shape.fields[i].name) + "`");
    }
    return {};
}

Result<void> decode_array_fields(const Json& array, const Shape& shape, Fields& out) {
    const std::size_t present = array.size() - 1;  // the elements after the tag
    for (std::size_t i = 0; i < shape.field_count; ++i) {
        if (i >= present) return fail(invalid_length(present, shape.too_short));
        if (auto decoded = decode_field(array[i + 1], shape.fields[i], i, out); !decoded) {
            return decoded;
        }
    }
    if (present > shape.field_count) {
        return fail(
            invalid_length(present, std::to_string(shape.field_count) + " elements in sequence"));
    }
    return {};
}

// `variant` is a position in kShapes.
InputEvent build(std::size_t variant, Fields& f) {
    switch (variant) {
        case 0:
            return Move{f.numbers[0], f.numbers[1]};
        case 1:
            return Down{f.numbers[0], f.numbers[1], std::move(f.texts[2])};
        case 2:
            return Up{f.numbers[0], f.numbers[1], std::move(f.texts[2])};
        case 3:
            return Click{f.numbers[0], f.numbers[1], std::move(f.texts[2])};
        case 4:
            return Scroll{f.numbers[0], f.numbers[1], f.numbers[2]};
        case 5:
            return Key{std::move(f.texts[0]), std::move(f.texts[1])};
        default:
            return Langtoggle{};
    }
}

}  // namespace

Result<InputEvent> decode_input_event(const Json& value) {
    const Json* tag = nullptr;
    if (value.is_object()) {
        const auto found = value.find("kind");
        if (found == value.end()) return fail("missing field `kind`");
        tag = &*found;
    } else if (value.is_array()) {
        if (value.empty()) return fail("missing field `kind`");
        tag = &value.front();
    } else {
        return fail(invalid_type(value, kEnumExpectation));
    }

    // The tag is read before any field, so a bad tag is always the one reported.
    auto variant = read_tag(*tag);
    if (!variant) return fail(variant.error());
    const Shape& shape = kShapes[variant.value()];

    Fields fields;
    auto decoded = value.is_object() ? decode_object_fields(value, shape, fields)
                                     : decode_array_fields(value, shape, fields);
    if (!decoded) return fail(decoded.error());
    return build(variant.value(), fields);
}

}  // namespace kovala_desktop_lib::commands
