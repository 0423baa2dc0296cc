#pragma once
#include <memory>
#include <utility>

#include "screen/capture_thread.h"
#include "screen/stop_channel.h"

namespace kovala_desktop_lib::room {
class Room;
}

namespace kovala_desktop_lib::screen {

// One running share. Letting it go releases the stop sender first (the capture thread sees the
// channel closed), waits for the capture thread to end, then releases the room handle; it sends
// no stop message and closes no room itself.
struct Active {
    Active(StopSender sender, CaptureThread thread, std::shared_ptr<room::Room> joined)
        : stop_sender(std::move(sender)), capture(std::move(thread)), room(std::move(joined)) {}
    Active(Active&&) noexcept = default;
    Active& operator=(Active&&) noexcept = default;
    ~Active() {
        { const StopSender gone = std::move(stop_sender); }
        capture.join();
        room.reset();
    }

    StopSender stop_sender;
    CaptureThread capture;
    std::shared_ptr<room::Room> room;
};

}  // namespace kovala_desktop_lib::screen
