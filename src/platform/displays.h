#pragma once
// The machine's active displays as screen publishing sees them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_rect.h"

namespace kovala_desktop_lib::platform {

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

// Why no window could be shown on this platform's display server right now, or nothing when it
// takes connections.
std::optional<std::string> display_server_problem();

// This platform's display list; any thread may ask it. Never null: a platform without displays
// answers with no list.
std::shared_ptr<const Displays> create_displays();

}  // namespace kovala_desktop_lib::platform
