#include "platform/x11/cursor_overlay.h"

#include <algorithm>

namespace kovala_desktop_lib::platform::x11 {

namespace {
std::uint8_t blend(std::uint32_t source, std::uint8_t destination, std::uint32_t alpha) {
    // Premultiplied "over": source + destination * (1 - alpha).
    const std::uint32_t value = source + (destination * (255 - alpha) + 127) / 255;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}
}  // namespace

void draw_cursor(std::uint8_t* frame, int frame_width, int frame_height, int stride,
                 const CursorImage& cursor) {
    if (!frame || !cursor.pixels) return;
    const int first_row = std::max(0, -cursor.top);
    const int last_row = std::min(cursor.height, frame_height - cursor.top);
    const int first_column = std::max(0, -cursor.left);
    const int last_column = std::min(cursor.width, frame_width - cursor.left);
    for (int row = first_row; row < last_row; ++row) {
        const unsigned long* source = cursor.pixels + static_cast<long>(row) * cursor.width;
        std::uint8_t* destination =
            frame + static_cast<long>(cursor.top + row) * stride + 4L * cursor.left;
        for (int column = first_column; column < last_column; ++column) {
            const auto argb = static_cast<std::uint32_t>(source[column]);
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            std::uint8_t* pixel = destination + 4L * column;
            pixel[0] = blend(argb & 0xff, pixel[0], alpha);
            pixel[1] = blend((argb >> 8) & 0xff, pixel[1], alpha);
            pixel[2] = blend((argb >> 16) & 0xff, pixel[2], alpha);
        }
    }
}

}  // namespace kovala_desktop_lib::platform::x11
