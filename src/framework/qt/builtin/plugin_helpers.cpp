/*
 * Holds two helpers the built-in plugins share. qt_app gives the App only when the shell is a
 * QtShell. label_argument reads an optional label, and an absent label falls back to the calling
 * window.
 */
#include "framework/qt/builtin/plugin_helpers.h"

#include "framework/pageapi/page_args.h"
#include "framework/qt/qt_shell.h"

namespace kovala_framework {

App* qt_app(const ShellHandle& shell) {
    auto* qt_shell = dynamic_cast<QtShell*>(shell.get());
    return qt_shell ? qt_shell->app_on_main_thread() : nullptr;
}

Result<std::string> label_argument(const CommandCall& call) {
    auto label = optional_text_arg(args_object(call), call.command, "label", kMaxIdBytes);
    if (!label) return fail(label.error());
    return label.value().value_or(call.window_label);
}

}  // namespace kovala_framework
