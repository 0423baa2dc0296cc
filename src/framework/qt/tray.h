#pragma once
// Menus and the tray icon. Every menu event of the application goes to the app's menu-event
// handlers, which tell items apart by id.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/app_context.h"
#include "framework/core/result.h"
#include "framework/qt/app.h"

namespace kovala_framework {

struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                std::optional<std::string> accelerator);

struct Menu {
    std::vector<MenuItem> items;
};

Result<Menu> make_menu(std::vector<MenuItem> items);

class TrayIconBuilder {
  public:
    TrayIconBuilder& icon(const IconImage& image);
    TrayIconBuilder& tooltip(std::string text);
    TrayIconBuilder& menu(Menu menu);
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    // Shows the icon; the application keeps it until it ends.
    Result<void> build(App& app);

  private:
    std::optional<IconImage> icon_;
    std::string tooltip_;
    std::optional<Menu> menu_;
    MenuEventHandler handler_;
};

}  // namespace kovala_framework
