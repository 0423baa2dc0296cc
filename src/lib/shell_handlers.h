#pragma once
// The shell's handlers: the setup step, the tray menu, the second start, and revealing the
// main window.
#include <string>
#include <vector>

#include "framework/core/shell.h"
#include "framework/qt/app.h"

namespace kovala_desktop_lib {

kovala_framework::Result<void> setup_app(kovala_framework::App& app);

void on_tray_menu_event(const kovala_framework::ShellHandle& app, const std::string& item_id);

void on_second_instance(const kovala_framework::ShellHandle& app, std::vector<std::string> args,
                        std::string cwd);

void reveal_main_window(const kovala_framework::ShellHandle& app);

}  // namespace kovala_desktop_lib
