#include "framework/core/fatal.h"
#include "framework/plugins/process/process_plugin.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "framework/qt/tray.h"
#include "lib/shell_handlers.h"
#include "lib/termination_signals.h"

namespace kovala_desktop_lib {

namespace fw = kovala_framework;

fw::Result<void> setup_app(fw::App& app) {
    exit_on_termination_signals(app);
    if (auto added = app.add_plugin(std::make_unique<fw::updater::UpdaterPlugin>()); !added)
        return added;
    if (auto added = app.add_plugin(std::make_unique<fw::ProcessPlugin>()); !added) return added;

    auto show = fw::make_menu_item("show", "Open Kovala", true, std::nullopt);
    if (!show) return fw::fail(show.error());
    auto quit = fw::make_menu_item("quit", "Quit Kovala", true, std::nullopt);
    if (!quit) return fw::fail(quit.error());
    auto menu = fw::make_menu({std::move(show.value()), std::move(quit.value())});
    if (!menu) return fw::fail(menu.error());

    const auto& icon = app.context().default_window_icon;
    if (!icon) fw::fatal("the application context has no default window icon");

    return fw::TrayIconBuilder()
        .icon(*icon)
        .tooltip("Kovala")
        .menu(std::move(menu.value()))
        .on_menu_event(on_tray_menu_event)
        .build(app);
}

}  // namespace kovala_desktop_lib
