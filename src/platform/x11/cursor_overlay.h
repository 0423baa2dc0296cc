#pragma once
// Draws the pointer's image into a captured BGRA frame.
#include <cstdint>

namespace kovala_desktop_lib::platform::x11 {

struct CursorImage {
    int left = 0;  // position of the image's top-left corner in frame pixels; may lie outside
    int top = 0;
    int width = 0;
    int height = 0;
    // width * height pixels, each premultiplied ARGB in the low 32 bits, as XFixes gives them.
    const unsigned long* pixels = nullptr;
};

// Blends the cursor over the frame, clipped to the frame.
void draw_cursor(std::uint8_t* frame, int frame_width, int frame_height, int stride,
                 const CursorImage& cursor);

}  // namespace kovala_desktop_lib::platform::x11
