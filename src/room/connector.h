#pragma once
#include "room/room.h"

namespace kovala_desktop_lib::room {

// The LiveKit connector the product uses.
RoomConnector& default_connector();

}  // namespace kovala_desktop_lib::room
