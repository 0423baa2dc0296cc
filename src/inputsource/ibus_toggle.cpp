#include "inputsource/toggle.h"
#include "platform/ibus/ibus_input_sources.h"

namespace kovala_desktop_lib::inputsource {

void toggle_korean_english() {
    if (auto sources = platform::ibus::connect_ibus_input_sources()) {
        toggle_korean_english(*sources, ibus_identifiers());
    }
}

}  // namespace kovala_desktop_lib::inputsource
