/*
 * Checks event names and carries out the event commands. listen and unlisten add and remove the
 * calling window's listeners through the Qt app, emit sends to every listener, and emit_to sends
 * to one target. Every known command checks the event name first, unlisten included, so a bad name
 * is rejected before the listener id is read.
 */
#include "framework/qt/builtin/event_plugin.h"

#include <algorithm>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/app.h"
#include "framework/qt/builtin/plugin_helpers.h"

namespace kovala_framework {

bool is_valid_event_name(std::string_view name) {
    // Empty names are refused. Example: "tray:click" passes, while "a b" fails on the space.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

bool EventPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    const bool known = call.command == "listen" || call.command == "unlisten" ||
                       call.command == "emit" || call.command == "emit_to";
    if (!known) return false;
    const Json& args = args_object(call);
    // Names are bounded like window labels: every listener keeps its name for as long as the
    // page listens.
    auto event = text_arg(args, call.command, "event", kMaxIdBytes);
    if (!event) {
        call.responder.reject(event.error());
        return true;
    }
    if (!is_valid_event_name(event.value())) {
        call.responder.reject(invalid_args_text(
            "event", call.command, "event names may hold letters, digits, `-`, `/`, `:` and `_`"));
        return true;
    }
    // A missing payload becomes JSON null rather than an error.
    const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    App* app = qt_app(shell);
    if (call.command == "listen") {
        // Without the Qt app, listen returns false (unhandled) instead of rejecting.
        if (!app) return false;
        auto id = app->add_event_listener(call.window_label, event.value());
        if (id) {
            call.responder.resolve(id.value());
        } else {
            call.responder.reject(id.error());
        }
    } else if (call.command == "unlisten") {
        const auto* id = args.contains("eventId") ? &args["eventId"] : nullptr;
        // Only an unsigned integer counts as an id; a negative or fractional number, or a string,
        // is rejected.
        if (!id || !id->is_number_unsigned()) {
            call.responder.reject(
                invalid_args_text("eventId", "unlisten", "expected a listener id"));
            return true;
        }
        // Unlisten resolves whatever the removal finds, even with no Qt app or an unknown id, so
        // removing a listener twice is not an error.
        if (app) app->remove_event_listener(call.window_label, id->get<std::uint64_t>());
        call.responder.resolve();
    } else if (call.command == "emit") {
        shell->emit_event(event.value(), payload, std::nullopt);
        call.responder.resolve();
    } else {
        // The target is bounded like the event name but is not checked against the event-name
        // characters.
        auto target = text_arg(args, "emit_to", "target", kMaxIdBytes);
        if (!target) {
            call.responder.reject(target.error());
            return true;
        }
        shell->emit_event(event.value(), payload, target.value());
        call.responder.resolve();
    }
    return true;
}

}  // namespace kovala_framework
