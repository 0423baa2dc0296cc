#pragma once
// Switches the keyboard between the Korean input source and the ABC layout.
#include <optional>
#include <string>

#include "platform/input_sources.h"

namespace kovala_desktop_lib::inputsource {

// The three source identifiers the toggle works with on one platform.
struct SourceIdentifiers {
    std::string korean_prefix;    // every source whose identifier starts with this counts as Korean
    std::string abc;              // selected when the current source is Korean
    std::string korean_fallback;  // selected when no enabled Korean source could be selected
};

// The input-method identifiers of macOS.
SourceIdentifiers mac_identifiers();
// The engine names of IBus.
SourceIdentifiers ibus_identifiers();

// The identifier of a source, or nothing for a null source or one without an identifier.
std::optional<std::string> source_id(const platform::InputSource* source);

// Korean gives ABC; anything else, or no current source, gives the first enabled Korean source
// (or the fallback when that cannot be selected). Reports nothing.
void toggle_korean_english(platform::InputSources& sources, const SourceIdentifiers& identifiers);

// The toggle on this machine's IBus daemon; does nothing when no daemon is reachable.
void toggle_korean_english();

}  // namespace kovala_desktop_lib::inputsource
