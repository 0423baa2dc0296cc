// Input sources through the session's IBus daemon.
#include "platform/ibus/ibus_input_sources.h"
#include "platform/input_sources.h"

namespace kovala_desktop_lib::platform {

std::unique_ptr<InputSources> create_input_sources() {
    return ibus::connect_ibus_input_sources();
}

SourceIdentifiers korean_toggle_identifiers() {
    return {"hangul", "xkb:us::eng", "hangul"};
}

}  // namespace kovala_desktop_lib::platform
