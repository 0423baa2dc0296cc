/*
 * Handles close by offering the rid to each plugin that is a ResourceOwner, in the order of
 * app->plugins(). The first owner that accepts resolves the call. An id that no owner takes is
 * rejected, and so is a malformed rid.
 */
#include "framework/qt/builtin/resources_plugin.h"

#include "framework/core/invalid_args.h"
#include "framework/core/resource_owner.h"
#include "framework/qt/app.h"
#include "framework/qt/builtin/plugin_helpers.h"

namespace kovala_framework {

bool ResourcesPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    if (call.command != "close") return false;
    App* app = qt_app(shell);
    // Without the Qt app there are no plugins to ask, so the command is left unhandled.
    if (!app) return false;
    const auto* args = std::get_if<Json>(&call.payload);
    const Json* rid = nullptr;
    if (args && args->is_object()) {
        if (auto it = args->find("rid"); it != args->end()) rid = &*it;
    }
    // A missing, negative or fractional rid is refused before any owner is asked.
    if (!rid || !rid->is_number_unsigned()) {
        call.responder.reject(invalid_args_text("rid", "close", "expected a resource id"));
        return true;
    }
    const auto id = rid->get<std::uint64_t>();
    for (Plugin* plugin : app->plugins()) {
        auto* owner = dynamic_cast<ResourceOwner*>(plugin);
        if (owner && owner->close_resource(id)) {
            call.responder.resolve();
            return true;
        }
    }
    call.responder.reject("resource id " + std::to_string(id) + " is invalid");
    return true;
}

}  // namespace kovala_framework
