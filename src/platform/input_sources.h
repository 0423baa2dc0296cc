#pragma once
// The keyboard input sources (layouts and input methods) that the user has enabled.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovala_desktop_lib::platform {

// One input source as the platform reports it.
class InputSource {
  public:
    virtual ~InputSource() = default;
    // The source's identifier property; nothing when the platform has none for it.
    virtual std::optional<std::string> identifier() const = 0;
};

using InputSourcePtr = std::unique_ptr<InputSource>;

class InputSources {
  public:
    virtual ~InputSources() = default;
    // The keyboard source in use, or null when there is none.
    virtual InputSourcePtr current_source() = 0;
    // The enabled sources in the user's order; nothing when the list cannot be had.
    virtual std::optional<std::vector<InputSourcePtr>> enabled_sources() = 0;
    // The enabled sources whose identifier is exactly this one; nothing when the list cannot be
    // had.
    virtual std::optional<std::vector<InputSourcePtr>> enabled_sources_with_identifier(
        const std::string& identifier) = 0;
    // Makes the source the current one; false when the platform refused.
    virtual bool select(const InputSource& source) = 0;
};

// The three source identifiers the Korean/ABC toggle works with on one platform.
struct SourceIdentifiers {
    std::string korean_prefix;    // every source whose identifier starts with this counts as Korean
    std::string abc;              // selected when the current source is Korean
    std::string korean_fallback;  // selected when no enabled Korean source could be selected
};

// This platform's input sources; null when they cannot be reached.
std::unique_ptr<InputSources> create_input_sources();

// The identifiers of the Korean source and the ABC layout among this platform's sources.
SourceIdentifiers korean_toggle_identifiers();

}  // namespace kovala_desktop_lib::platform
