#include "lib/shell_handlers.h"

namespace kovala_desktop_lib {

void reveal_main_window(const kovala_framework::ShellHandle& app) {
    auto window = app->get_window("main");
    if (!window) return;  // closed: nothing is reopened
    (void)window->show();
    (void)window->set_focus();
}

void on_second_instance(const kovala_framework::ShellHandle& app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
    reveal_main_window(app);
}

void on_tray_menu_event(const kovala_framework::ShellHandle& app, const std::string& item_id) {
    if (item_id == "show") {
        reveal_main_window(app);
    } else if (item_id == "quit") {
        app->exit(0);
    }
}

}  // namespace kovala_desktop_lib
