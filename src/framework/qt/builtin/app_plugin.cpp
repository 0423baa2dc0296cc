/*
 * Answers the "app" command group: identity values read from the shell's context, a fixed
 * framework version, and listener ids for application events. A command it does not recognise
 * returns false, leaving it to another plugin.
 */
#include "framework/qt/builtin/app_plugin.h"

#include <atomic>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/builtin/event_plugin.h"

namespace kovala_framework {

namespace {
constexpr char kFrameworkVersion[] = "1.0.0";

// Listeners for the application's own events (such as the back button on phones): the page gets
// an id it can remove later. None of these events happens on a desktop.
void listener_command(CommandCall& call) {
    // Static and atomic, so the counter is shared by all pages and each register_listener call
    // gets a distinct id, starting at 1.
    static std::atomic<std::uint64_t> next_id{1};
    const Json& args = args_object(call);
    auto event = text_arg(args, call.command, "event", kMaxIdBytes);
    if (!event) return call.responder.reject(event.error());
    if (!is_valid_event_name(event.value())) {
        return call.responder.reject(invalid_args_text(
            "event", call.command, "event names may hold letters, digits, `-`, `/`, `:` and `_`"));
    }
    // Registering only hands out a fresh id and stores nothing. Removing checks that channelId is
    // a valid id and then resolves without any other effect.
    if (call.command == "register_listener") return call.responder.resolve(next_id.fetch_add(1));
    auto id = id_arg(args, call.command, "channelId");
    if (!id) return call.responder.reject(id.error());
    call.responder.resolve();
}

std::string version_text(const SemanticVersion& v) {
    std::string text =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    // Example: version 1.2.3 with pre-release "beta" and build "7" gives "1.2.3-beta+7".
    if (!v.pre_release.empty()) text += "-" + v.pre_release;
    if (!v.build.empty()) text += "+" + v.build;
    return text;
}
}  // namespace

bool AppPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    const AppContext& context = shell->context();
    if (call.command == "name") {
        call.responder.resolve(context.package.name);
    } else if (call.command == "version") {
        call.responder.resolve(version_text(context.package.version));
    } else if (call.command == "identifier") {
        call.responder.resolve(context.settings.bundle_identifier);
    } else if (call.command == "framework_version") {
        call.responder.resolve(kFrameworkVersion);
    } else if (call.command == "bundle_type") {
        // The page receives null for the bundle type.
        call.responder.resolve(nullptr);
    } else if (call.command == "register_listener" || call.command == "remove_listener") {
        listener_command(call);
    } else if (call.command == "supports_multiple_windows") {
        call.responder.resolve(true);
    } else {
        return false;
    }
    return true;
}

}  // namespace kovala_framework
