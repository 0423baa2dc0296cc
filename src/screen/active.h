#pragma once
#include <memory>

#include "screen/stop_channel.h"

namespace kovala_desktop_lib::room {
class Room;
}

namespace kovala_desktop_lib::screen {

// One running share. Destroying it releases the stop sender first (the capture thread sees the
// channel closed) and then the room handle; it sends no stop message and closes no room.
struct Active {
    StopSender stop_sender;
    std::shared_ptr<room::Room> room;
};

}  // namespace kovala_desktop_lib::screen
