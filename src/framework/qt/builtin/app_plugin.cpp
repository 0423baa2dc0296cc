#include "framework/qt/builtin/app_plugin.h"

namespace kovala_framework {

namespace {
constexpr char kFrameworkVersion[] = "1.0.0";

std::string version_text(const SemanticVersion& v) {
    std::string text =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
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
        call.responder.resolve(nullptr);
    } else if (call.command == "supports_multiple_windows") {
        call.responder.resolve(true);
    } else {
        return false;
    }
    return true;
}

}  // namespace kovala_framework
