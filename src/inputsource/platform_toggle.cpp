#include "inputsource/toggle.h"

namespace kovala_desktop_lib::inputsource {

void toggle_korean_english() {
    if (auto sources = platform::create_input_sources()) {
        toggle_korean_english(*sources, platform::korean_toggle_identifiers());
    }
}

}  // namespace kovala_desktop_lib::inputsource
