#include "framework/pageapi/encoded_image.h"

#include <array>
#include <cstddef>

namespace kovala_framework {

namespace {

bool is_png_without_interlacing(const Bytes& bytes) {
    // The signature, then the header chunk first: length 13, "IHDR", width, height, depth,
    // colour type, compression, filter, interlace method.
    constexpr std::array<std::uint8_t, 16> kStart = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    constexpr std::size_t kInterlace = 28;
    if (bytes.size() <= kInterlace) return false;
    for (std::size_t i = 0; i < kStart.size(); ++i)
        if (bytes[i] != kStart[i]) return false;
    return bytes[kInterlace] == 0;
}

// A JPEG whose frame is coded sequentially and whose first scan holds every component: only
// then can its decoder go row by row (progressive frames and one scan per component need the
// whole image's coefficients at once).
bool is_single_scan_sequential_jpeg(const Bytes& bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8) return false;
    std::size_t at = 2;
    int components = 0;  // from the frame header, once seen
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xff) return false;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xd9 || at + 4 >= bytes.size()) return false;
        const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length < 3 || at + 2 + length > bytes.size()) return false;
        if (marker == 0xc0 || marker == 0xc1) {  // baseline or extended sequential
            if (components != 0 || length < 8) return false;
            components = bytes[at + 9];
        } else if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                   marker != 0xcc) {
            return false;  // progressive, lossless, hierarchical or arithmetic-coded
        } else if (marker == 0xda) {
            return components > 0 && bytes[at + 4] == components;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool scales_while_decoding(const Bytes& bytes) {
    return is_png_without_interlacing(bytes) || is_single_scan_sequential_jpeg(bytes);
}

}  // namespace kovala_framework
