// Every interface of a platform without a backend: no displays, no capturer, no input handle,
// no input sources.
#include "platform/desktop_capturer.h"
#include "platform/displays.h"
#include "platform/input_simulator.h"
#include "platform/input_sources.h"

namespace kovala_desktop_lib::platform {
namespace {

constexpr const char* not_supported = "not supported on this platform";

class NoDisplays final : public Displays {
  public:
    std::optional<std::vector<DisplayInfo>> active_displays() const override {
        return std::nullopt;
    }
    std::optional<DisplayRect> main_display() const override { return std::nullopt; }
};

}  // namespace

std::optional<std::string> display_server_problem() {
    return std::nullopt;  // nothing to ask; the GUI toolkit finds out for itself
}

std::shared_ptr<const Displays> create_displays() {
    return std::make_shared<NoDisplays>();
}

std::unique_ptr<DesktopCapturer> create_desktop_capturer(const CaptureOptions&) {
    return nullptr;
}

kovala_framework::Result<InputSimulatorPtr> create_input_simulator(const InputSimulatorSettings&) {
    return kovala_framework::fail(not_supported);
}

std::unique_ptr<InputSources> create_input_sources() {
    return nullptr;
}

SourceIdentifiers korean_toggle_identifiers() {
    return {};
}

}  // namespace kovala_desktop_lib::platform
