/*
 * Tests the argument readers of page commands: check_image_size with its per-side and total-pixel
 * limits, the typed readers for text, coordinates, ids, positions, byte lists, flags and text
 * lists, and the base directory code table. Every failure message is compared in full, so the
 * shared prefix naming the key and the command is part of what is checked.
 */
#include "framework/pageapi/page_args.h"

#include <gtest/gtest.h>

#include "framework/pageapi/base_directory.h"

namespace kovala_framework {
namespace {

template <class T>
std::string error_of(const Result<T>& result) {
    // Folds success into the text "ok", so a single EXPECT_EQ checks both that a reader failed and
    // which message it gave.
    return result ? std::string("ok") : result.error();
}

TEST(PageArgs, ImageSizeIsCheckedFromTheNumbersAlone) {
    struct Case {
        std::int64_t width, height;
        const char* error;  // nullptr when accepted
    };
    // Each side must be 1 to 16384. 16384 x 16384 passes that check but holds 268435456 pixels,
    // eight times the 33554432 (16384 x 2048) allowed. When both sides are bad the width is named,
    // so the width is checked first.
    const Case cases[] = {
        {1, 1, nullptr},
        {16384, 2048, nullptr},
        {0, 1, "invalid args `width` for command `new`: expected 1 to 16384 pixels"},
        {-5, 1, "invalid args `width` for command `new`: expected 1 to 16384 pixels"},
        {1, 16385, "invalid args `height` for command `new`: expected 1 to 16384 pixels"},
        {100000, 100000, "invalid args `width` for command `new`: expected 1 to 16384 pixels"},
        {16384, 16384,
         "invalid args `width` for command `new`: images may hold at most 33554432 pixels"},
    };
    for (const auto& c : cases) {
        auto size = check_image_size("new", c.width, c.height);
        if (c.error) {
            EXPECT_EQ(error_of(size), c.error) << c.width << "x" << c.height;
        } else {
            ASSERT_TRUE(size) << size.error();
            // A 16384 x 2048 image thus takes 134217728 bytes, four per pixel.
            EXPECT_EQ(size.value().rgba_bytes(), std::size_t(c.width) * c.height * 4);
        }
    }
}

TEST(PageArgs, ReadersRefuseWrongTypesAndRanges) {
    // The "nul" value is built with an explicit length of 3 so the embedded NUL survives; the
    // char-pointer constructor alone would stop at it.
    const Json args = {{"text", "hi"},         {"nul", std::string("a\0b", 3)},
                       {"number", 1.5},        {"big", 1e300},
                       {"negative", -1},       {"index", 3},
                       {"bytes", {1, 2, 300}}, {"flag", true},
                       {"list", {"a", 7}}};
    const std::string p = "invalid args `";
    EXPECT_EQ(error_of(text_arg(args, "cmd", "text")), "ok");
    EXPECT_EQ(error_of(text_arg(args, "cmd", "absent")),
              p + "absent` for command `cmd`: command cmd missing required key absent");
    EXPECT_EQ(error_of(text_arg(args, "cmd", "number")),
              p + "number` for command `cmd`: expected a text");
    // "hi" is two bytes, one over the limit of 1.
    EXPECT_EQ(error_of(text_arg(args, "cmd", "text", 1)),
              p + "text` for command `cmd`: longer than 1 bytes");
    EXPECT_EQ(error_of(text_arg(args, "cmd", "nul")),
              p + "nul` for command `cmd`: holds a NUL character");
    EXPECT_EQ(error_of(coordinate_arg(args, "cmd", "number")), "ok");
    EXPECT_EQ(error_of(coordinate_arg(args, "cmd", "big")),
              p + "big` for command `cmd`: out of range");
    EXPECT_EQ(error_of(id_arg(args, "cmd", "negative")),
              p + "negative` for command `cmd`: expected an id");
    // A position equal to the bound is accepted and one above it is refused, so a position may
    // point just past the last entry. A negative one gets the range message instead.
    EXPECT_EQ(error_of(index_arg(args, "cmd", "index", 3)), "ok");
    EXPECT_EQ(error_of(index_arg(args, "cmd", "index", 2)),
              p + "index` for command `cmd`: position 3 is past the end (2)");
    EXPECT_EQ(error_of(index_arg(args, "cmd", "negative", 2)),
              p + "negative` for command `cmd`: expected a position from 0 to 2");
    // The list has three entries and 300 does not fit in a byte. With room for 10, the value
    // fails; with room for 2, the count fails first, so length is checked before values.
    EXPECT_EQ(error_of(byte_list_arg(args, "cmd", "bytes", 10)),
              p + "bytes` for command `cmd`: expected numbers from 0 to 255");
    EXPECT_EQ(error_of(byte_list_arg(args, "cmd", "bytes", 2)),
              p + "bytes` for command `cmd`: more than 2 bytes");
    EXPECT_EQ(error_of(flag_arg(args, "cmd", "text")),
              p + "text` for command `cmd`: expected true or false");
    // Likewise the entry count is checked before entry types: the number 7 is reported only when
    // the count fits.
    EXPECT_EQ(error_of(text_list_arg(args, "cmd", "list", 5, 10)),
              p + "list` for command `cmd`: expected a text");
    EXPECT_EQ(error_of(text_list_arg(args, "cmd", "list", 1, 10)),
              p + "list` for command `cmd`: more than 1 entries");
    // A missing optional value is no error; a wrong one is.
    EXPECT_FALSE(optional_text_arg(args, "cmd", "absent").value().has_value());
    EXPECT_EQ(error_of(optional_flag_arg(args, "cmd", "text")),
              p + "text` for command `cmd`: expected true or false");
}

TEST(PageArgs, BaseDirectoryCodes) {
    // Valid codes run from 1 (Audio) to 23 (Template). 0, 24, negatives, fractions, strings and
    // null all give a result that tests false.
    EXPECT_EQ(base_directory_from_code(Json(1)), BaseDirectory::Audio);
    EXPECT_EQ(base_directory_from_code(Json(23)), BaseDirectory::Template);
    EXPECT_STREQ(base_directory_name(BaseDirectory::AppConfig), "AppConfig");
    for (const Json& bad : {Json(0), Json(24), Json(-1), Json(2.5), Json("1"), Json(nullptr)})
        EXPECT_FALSE(base_directory_from_code(bad)) << bad.dump();
}

}  // namespace
}  // namespace kovala_framework
