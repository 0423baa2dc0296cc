#pragma once
// Switches the keyboard between the Korean input source and the ABC layout.
#include <optional>
#include <string>

#include "platform/input_sources.h"

namespace kovala_desktop_lib::inputsource {

using platform::SourceIdentifiers;

// The input-method identifiers of macOS.
SourceIdentifiers mac_identifiers();

// The identifier of a source, or nothing for a null source or one without an identifier.
std::optional<std::string> source_id(const platform::InputSource* source);

// Korean gives ABC; anything else, or no current source, gives the first enabled Korean source
// (or the fallback when that cannot be selected). Reports nothing.
void toggle_korean_english(platform::InputSources& sources, const SourceIdentifiers& identifiers);

// The toggle on this platform's input sources; does nothing when they cannot be reached.
void toggle_korean_english();

}  // namespace kovala_desktop_lib::inputsource
