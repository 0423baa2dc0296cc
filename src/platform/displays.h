#pragma once
// The machine's active displays as screen publishing sees them.
#include <optional>
#include <vector>

namespace kovala_desktop_lib::platform {

// A rectangle in global display points: the coordinate space shared by all displays, in which
// the pointer is placed.
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct DisplayInfo {
    DisplayRect bounds;
    // Pixel size of the display's current mode; absent when the display has none.
    std::optional<PixelSize> pixel_size;
    bool is_main = false;
};

class Displays {
  public:
    virtual ~Displays() = default;
    // The active displays, the main display first; absent when the list cannot be read.
    virtual std::optional<std::vector<DisplayInfo>> active_displays() const = 0;
    // The main display's bounds; absent when there is no display at all.
    virtual std::optional<DisplayRect> main_display() const = 0;
};

}  // namespace kovala_desktop_lib::platform
