#include "inputsource/toggle.h"

namespace kovala_desktop_lib::inputsource {
namespace {

bool is_korean(const std::optional<std::string>& identifier, const SourceIdentifiers& identifiers) {
    return identifier && identifier->starts_with(identifiers.korean_prefix);
}

// Selects the first enabled source with exactly this identifier; nothing happens when none is
// enabled.
void select_exactly(platform::InputSources& sources, const std::string& identifier) {
    auto matches = sources.enabled_sources_with_identifier(identifier);
    if (matches && !matches->empty()) sources.select(*matches->front());
}

}  // namespace

SourceIdentifiers mac_identifiers() {
    return {"com.apple.inputmethod.Korean", "com.apple.keylayout.ABC",
            "com.apple.inputmethod.Korean.2SetKorean"};
}

std::optional<std::string> source_id(const platform::InputSource* source) {
    if (!source) return std::nullopt;
    return source->identifier();
}

void toggle_korean_english(platform::InputSources& sources, const SourceIdentifiers& identifiers) {
    std::optional<std::string> current;
    if (auto source = sources.current_source()) current = source_id(source.get());

    if (is_korean(current, identifiers)) {
        select_exactly(sources, identifiers.abc);
        return;
    }

    auto enabled = sources.enabled_sources();
    if (!enabled) {
        select_exactly(sources, identifiers.korean_fallback);
        return;
    }
    for (const auto& source : *enabled) {
        if (!is_korean(source_id(source.get()), identifiers)) continue;
        if (!sources.select(*source)) select_exactly(sources, identifiers.korean_fallback);
        return;
    }
    select_exactly(sources, identifiers.korean_fallback);
}

}  // namespace kovala_desktop_lib::inputsource
