#pragma once
// Grabs the screen one frame at a time, as 32-bit BGRA pixels.
#include <cstdint>
#include <functional>
#include <memory>

namespace kovala_desktop_lib::platform {

struct CaptureOptions {
    bool draw_cursor = true;
    // Whether the user may pick the display through a system picker; backends without one
    // capture the main display.
    bool allow_picker = false;
};

// Named to stay clear of the X11 headers' Success macro.
enum class CaptureResult { Ok, TemporaryError, PermanentError };

// Valid only inside the callback that receives it. Pixels are four bytes each in the memory
// order blue, green, red, alpha; stride is the row length in bytes.
struct DesktopFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* pixels = nullptr;
};

class DesktopCapturer {
  public:
    // frame is null unless result is Ok.
    using Callback = std::function<void(CaptureResult result, const DesktopFrame* frame)>;

    virtual ~DesktopCapturer() = default;
    // The capturer owns the callback from here on and calls it inside capture_frame.
    virtual void start(Callback callback) = 0;
    // Grabs one frame and hands it to the callback before returning.
    virtual void capture_frame() = 0;
};

// Makes a capturer, or null when none can be made.
using DesktopCapturerMaker =
    std::function<std::unique_ptr<DesktopCapturer>(const CaptureOptions& options)>;

// This platform's capturer of the main display, or null when none can be made here and now.
std::unique_ptr<DesktopCapturer> create_desktop_capturer(const CaptureOptions& options);

}  // namespace kovala_desktop_lib::platform
