/*
 * Builds the framework's plugin list in a fixed order, from the app plugin first to the tray
 * plugin last; the builder appends the application's own plugins after these. One image store and
 * one menu store are made per call and handed to the plugins that share them.
 */
#include "framework/qt/builtin/builtin_plugins.h"

#include "framework/qt/builtin/app_plugin.h"
#include "framework/qt/builtin/event_plugin.h"
#include "framework/qt/builtin/image_plugin.h"
#include "framework/qt/builtin/menu_plugin.h"
#include "framework/qt/builtin/path_plugin.h"
#include "framework/qt/builtin/resources_plugin.h"
#include "framework/qt/builtin/tray_plugin.h"
#include "framework/qt/builtin/webview_plugin.h"
#include "framework/qt/builtin/window_plugin.h"

namespace kovala_framework {

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(std::make_unique<ResourcesPlugin>());
    plugins.push_back(std::make_unique<WindowPlugin>());
    plugins.push_back(std::make_unique<WebviewPlugin>());
    // Images, menus and tray icons share their stores: menus and trays take icons from images,
    // trays take menus.
    auto images = std::make_shared<ImageStore>();
    // The stores are shared pointers, so each one lives as long as any plugin holding it.
    auto menus = std::make_shared<MenuStore>();
    plugins.push_back(std::make_unique<PathPlugin>());
    plugins.push_back(std::make_unique<ImagePlugin>(images));
    plugins.push_back(std::make_unique<MenuPlugin>(menus, images));
    plugins.push_back(std::make_unique<TrayPlugin>(menus, images));
    return plugins;
}

}  // namespace kovala_framework
