/*
 * Checks scales_while_decoding against hand-built image headers. Small builders put together PNG
 * starts and JPEG marker segments, and one table-driven test pairs each byte sequence with whether
 * it should scale. Only PNGs that are not interlaced, and JPEGs that are neither progressive nor
 * arithmetic-coded and whose scan names every frame component, are expected to pass. Truncated or
 * malformed input, other formats and empty input are all expected to fail.
 */
#include "framework/pageapi/encoded_image.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kovala_framework {
namespace {

// Concatenates the parts in the order given; the JPEG cases use it to lay segments end to end.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        for (const std::uint8_t byte : part) all.push_back(byte);
    return all;
}

// All but the last byte.
Bytes cut(Bytes bytes) {
    // Dropping one byte leaves each input incomplete. For the PNG start it removes the interlace
    // byte; for the tables segment it removes the last table byte, so the length field then
    // promises more than is there.
    bytes.pop_back();
    return bytes;
}

// The start of a PNG: signature and header chunk of a 16384 x 2048 RGBA image.
Bytes png_start(std::uint8_t interlace) {
    return {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H',      'D',
            'R',  0,   0,   0x40, 0,    0,    0,    0x08, 0, 8, 6, 0,  0,   interlace};
}

// A JPEG segment: marker and a body whose length field counts itself.
Bytes segment(std::uint8_t marker, const Bytes& body) {
    const std::size_t length = body.size() + 2;
    // For kTables the body is 65 bytes, so length is 67 and the field holds 0x00, 0x43, high byte
    // first.
    return join({{0xff, marker, std::uint8_t(length >> 8), std::uint8_t(length)}, body});
}

// A frame header of a 16384 x 2048 image with `components` components, and a scan header
// naming `in_scan` of them.
Bytes frame(std::uint8_t marker, std::uint8_t components) {
    // After the precision byte come the height (0x0800 = 2048) and then the width (0x4000 =
    // 16384), each high byte first, then the component count.
    Bytes body = {8, 0x08, 0x00, 0x40, 0x00, components};
    // Components are numbered from 1, matching the ids that scan() names.
    for (std::uint8_t c = 1; c <= components; ++c) body = join({body, {c, 0x11, 0}});
    return segment(marker, body);
}
Bytes scan(std::uint8_t in_scan) {
    Bytes body = {in_scan};
    for (std::uint8_t c = 1; c <= in_scan; ++c) body = join({body, {c, 0}});
    // The three trailing bytes give the spectral range 0 to 63 and a zero approximation byte, as a
    // sequential scan carries.
    return segment(0xda, join({body, {0, 63, 0}}));
}

const Bytes kStartOfImage = {0xff, 0xd8};
const Bytes kApp0 = segment(0xe0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes kTables = segment(0xdb, Bytes(65, 1));

TEST(EncodedImage, OnlyImagesDecodedRowByRowScaleWhileDecoding) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool scales;
    };
    const Case cases[] = {
        {"PNG", png_start(0), true},
        {"interlaced PNG", png_start(1), false},
        {"PNG cut short", cut(png_start(0)), false},
        {"baseline JPEG", join({kStartOfImage, kApp0, kTables, frame(0xc0, 3), scan(3)}), true},
        {"grey JPEG", join({kStartOfImage, frame(0xc0, 1), scan(1)}), true},
        {"fill bytes before a marker", join({kStartOfImage, {0xff, 0xff}, frame(0xc1, 3), scan(3)}),
         true},
        {"progressive JPEG", join({kStartOfImage, kApp0, frame(0xc2, 3), scan(3)}), false},
        {"arithmetic-coded JPEG", join({kStartOfImage, frame(0xc9, 3), scan(3)}), false},
        {"one scan per component", join({kStartOfImage, frame(0xc0, 3), scan(1)}), false},
        {"JPEG without a frame", join({kStartOfImage, kTables, scan(3)}), false},
        {"JPEG cut in a segment", join({kStartOfImage, cut(kTables)}), false},
        {"segment length below its field", join({kStartOfImage, {0xff, 0xdb, 0, 1}}), false},
        {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}, false},
        {"nothing", {}, false},
    };
    // Streaming c.what names the failing case, since the table rows are otherwise
    // indistinguishable in the output.
    for (const auto& c : cases) EXPECT_EQ(scales_while_decoding(c.bytes), c.scales) << c.what;
}

}  // namespace
}  // namespace kovala_framework
