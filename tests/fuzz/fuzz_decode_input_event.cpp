// JSON text -> decode_input_event. A decoded event must decode again, from its object form, to
// the same event; a refusal must be a non-empty message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "commands/decode_input_event.h"

namespace {

using kovala_framework::Json;
namespace commands = kovala_desktop_lib::commands;

// Turns each decoded event back into a JSON object with a "kind" key and that kind's fields, so
// the result can be fed to decode_input_event again.
struct ObjectForm {
    Json operator()(const commands::Move& e) const {
        return {{"kind", "move"}, {"x", e.x}, {"y", e.y}};
    }
    Json operator()(const commands::Down& e) const { return pointer("down", e); }
    Json operator()(const commands::Up& e) const { return pointer("up", e); }
    Json operator()(const commands::Click& e) const { return pointer("click", e); }
    Json operator()(const commands::Scroll& e) const {
        return {{"kind", "scroll"}, {"x", e.x}, {"y", e.y}, {"dy", e.dy}};
    }
    Json operator()(const commands::Key& e) const {
        return {{"kind", "key"}, {"action", e.action}, {"code", e.code}};
    }
    Json operator()(const commands::Langtoggle&) const { return {{"kind", "langtoggle"}}; }
    // Down, Up and Click share one layout (x, y and button) and differ only in the "kind" text.
    template <class Pointer>
    static Json pointer(const char* kind, const Pointer& e) {
        return {{"kind", kind}, {"x", e.x}, {"y", e.y}, {"button", e.button}};
    }
};

// Compares events through their object forms, so events of different kinds never match, because
// their "kind" keys differ.
bool same(const commands::InputEvent& a, const commands::InputEvent& b) {
    return std::visit(ObjectForm{}, a) == std::visit(ObjectForm{}, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With exceptions off, malformed text gives a discarded value, and that input is skipped
    // rather than failed.
    const Json value = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return 0;
    auto decoded = commands::decode_input_event(value);
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return 0;
    }
    // Round trip: the rebuilt object must decode, and to an event with the same object form.
    auto again = commands::decode_input_event(std::visit(ObjectForm{}, decoded.value()));
    if (!again || !same(decoded.value(), again.value())) std::abort();
    return 0;
}
