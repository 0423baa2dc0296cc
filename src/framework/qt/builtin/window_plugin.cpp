/*
 * Serves window commands: a list of all window labels, four actions (show, hide, focus, toggle
 * maximize), and a table of read-only queries keyed by command name. Extras are offered first.
 * Every action or query then resolves its window from the label argument and rejects when it
 * cannot. Sizes and positions are converted from Qt logical units to physical pixels with the
 * window's or screen's device pixel ratio and truncated to int.
 */
#include "framework/qt/builtin/window_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <functional>
#include <map>

#include "framework/qt/app.h"
#include "framework/qt/builtin/plugin_helpers.h"
#include "framework/qt/builtin/window_extras.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

namespace {

// For example, 800x600 at 1.5 gives 1200x900, and a width of 801 at 1.5 gives 1201 after
// truncating 1201.5.
Json size_json(const QSize& size, double scale) {
    return {{"width", static_cast<int>(size.width() * scale)},
            {"height", static_cast<int>(size.height() * scale)}};
}

Json position_json(const QPoint& point, double scale) {
    return {{"x", static_cast<int>(point.x() * scale)}, {"y", static_cast<int>(point.y() * scale)}};
}

// A null screen becomes Json null, which current_monitor can return when the window has no screen.
Json monitor_json(const QScreen* screen) {
    if (!screen) return nullptr;
    const double scale = screen->devicePixelRatio();
    return {{"name", screen->name().toStdString()},
            {"size", size_json(screen->geometry().size(), scale)},
            {"position", position_json(screen->geometry().topLeft(), scale)},
            {"scaleFactor", scale}};
}

using Query = std::function<Json(WebWindow&)>;

// Built once on first use, as a function-local static. The transparent comparator lets find look
// up the command without building a std::string key.
const std::map<std::string, Query, std::less<>>& queries() {
    static const std::map<std::string, Query, std::less<>> table = {
        {"title", [](WebWindow& w) -> Json { return w.windowTitle().toStdString(); }},
        {"is_visible", [](WebWindow& w) -> Json { return w.isVisible(); }},
        {"is_focused", [](WebWindow& w) -> Json { return w.isActiveWindow(); }},
        {"is_minimized", [](WebWindow& w) -> Json { return w.isMinimized(); }},
        {"is_maximized", [](WebWindow& w) -> Json { return w.isMaximized(); }},
        {"is_fullscreen", [](WebWindow& w) -> Json { return w.isFullScreen(); }},
        {"is_enabled", [](WebWindow& w) -> Json { return w.isEnabled(); }},
        {"is_decorated",
         [](WebWindow& w) -> Json { return !w.windowFlags().testFlag(Qt::FramelessWindowHint); }},
        {"is_always_on_top",
         [](WebWindow& w) -> Json { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }},
        {"is_resizable", [](WebWindow& w) -> Json { return w.minimumSize() != w.maximumSize(); }},
        {"is_maximizable", [](WebWindow& w) -> Json { return w.minimumSize() != w.maximumSize(); }},
        {"is_minimizable", [](WebWindow&) -> Json { return true; }},
        {"is_closable", [](WebWindow&) -> Json { return true; }},
        {"scale_factor", [](WebWindow& w) -> Json { return w.devicePixelRatioF(); }},
        {"inner_size",
         [](WebWindow& w) -> Json { return size_json(w.size(), w.devicePixelRatioF()); }},
        {"outer_size",
         [](WebWindow& w) -> Json {
             // The frame geometry includes the window decorations, so the outer size is at least
             // the inner size.
             return size_json(w.frameGeometry().size(), w.devicePixelRatioF());
         }},
        {"inner_position",
         [](WebWindow& w) -> Json {
             // Unlike the frame geometry, geometry() excludes the decorations, so this is the
             // client area's top-left.
             return position_json(w.geometry().topLeft(), w.devicePixelRatioF());
         }},
        {"outer_position",
         [](WebWindow& w) -> Json {
             return position_json(w.frameGeometry().topLeft(), w.devicePixelRatioF());
         }},
        {"current_monitor", [](WebWindow& w) -> Json { return monitor_json(w.screen()); }},
        {"primary_monitor",
         [](WebWindow&) -> Json { return monitor_json(QGuiApplication::primaryScreen()); }},
        {"available_monitors",
         [](WebWindow&) -> Json {
             // Each screen becomes a monitor record scaled by its own factor, in the order
             // QGuiApplication lists them.
             Json all = Json::array();
             for (const QScreen* screen : QGuiApplication::screens())
                 all.push_back(monitor_json(screen));
             return all;
         }},
        {"cursor_position", [](WebWindow&) -> Json { return position_json(QCursor::pos(), 1.0); }},
        {"theme",
         [](WebWindow&) -> Json {
             // The window palette colour's lightness runs from 0 to 255; below 128 counts as a
             // dark theme.
             return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? "dark"
                                                                                         : "light";
         }},
    };
    return table;
}

}  // namespace

bool WindowPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    App* app = qt_app(shell);
    if (!app) return false;
    if (handle_window_extras(call, *app)) return true;
    if (call.command == "get_all_windows") {
        Json labels = Json::array();
        for (WebWindow* window : app->windows()) labels.push_back(window->label());
        call.responder.resolve(std::move(labels));
        return true;
    }
    const bool is_action = call.command == "show" || call.command == "hide" ||
                           call.command == "set_focus" ||
                           call.command == "internal_toggle_maximize";
    // Looked up before the label is parsed, so unknown commands return false without touching the
    // call.
    const auto query = queries().find(call.command);
    // A command that is neither an action nor a query is left for other plugins.
    if (!is_action && query == queries().end()) return false;
    auto label = label_argument(call);
    if (!label) {
        call.responder.reject(label.error());
        return true;
    }
    WebWindow* window = app->find_window(label.value());
    if (!window) {
        call.responder.reject("window not found");
        return true;
    }
    if (call.command == "show") {
        window->show();
    } else if (call.command == "hide") {
        window->hide();
    } else if (call.command == "set_focus") {
        window->raise();
        window->activateWindow();
    } else if (call.command == "internal_toggle_maximize") {
        // Flips between maximized and normal on each call.
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    } else {
        // A query answers with its value and returns here; actions fall through to an empty
        // resolve.
        call.responder.resolve(query->second(*window));
        return true;
    }
    call.responder.resolve();
    return true;
}

}  // namespace kovala_framework
