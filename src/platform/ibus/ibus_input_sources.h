#pragma once
// Input sources served by the IBus daemon: its engines ("hangul", "xkb:us::eng", ...).
#include <memory>

#include "platform/input_sources.h"

namespace kovala_desktop_lib::platform::ibus {

// Connects to the session's IBus daemon; null when none is reachable.
std::unique_ptr<InputSources> connect_ibus_input_sources();

}  // namespace kovala_desktop_lib::platform::ibus
