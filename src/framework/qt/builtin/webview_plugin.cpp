/*
 * Handles page commands that create, close and list web-view windows, after first offering each
 * call to the extras handler. Creating a window reads "options" into window settings: a bounded
 * label limited to the event-name characters, an optional URL, an optional title, and a geometry
 * checked against the virtual desktop. The URL is classed as external when it is absolute http or
 * https, and as an app page otherwise. Closing and listing look windows up through the App. The
 * handler returns false when the shell is not Qt-backed or the command is not one of these,
 * leaving the call to other plugins.
 */
#include "framework/qt/builtin/webview_plugin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "framework/core/invalid_args.h"
#include "framework/core/window_geometry.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/app.h"
#include "framework/qt/builtin/event_plugin.h"
#include "framework/qt/builtin/plugin_helpers.h"
#include "framework/qt/builtin/webview_extras.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

bool is_valid_window_label(std::string_view label) {
    // Window labels follow the event-name rule, so a label is valid exactly when
    // is_valid_event_name accepts it.
    return is_valid_event_name(label);
}

namespace {

// The virtual desktop that all screens make up.
ScreenArea screen_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, such as when no display is attached, a fixed fallback area stands
    // in.
    if (!screen) return kFallbackScreenArea;
    // The virtual geometry spans every screen, in logical coordinates.
    const QRect area = screen->virtualGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

// Reads the window definition the page passes under "options".
Result<WindowSettings> window_settings_from(const Json& options) {
    if (!options.is_object())
        return invalid_args("options", "create_webview_window", "expected a map");
    WindowSettings settings;
    // Bounded before anything copies it: every record of the window keeps its label.
    auto label = text_arg(options, "create_webview_window", "label", kMaxIdBytes);
    if (!label) return fail(label.error());
    if (!is_valid_window_label(label.value()))
        return fail("window labels may hold letters, digits, `-`, `/`, `:` and `_`");
    settings.label = std::move(label).value();
    // A URL or a title that is not a text is left out, as before; a text is bounded.
    if (auto url = options.find("url"); url != options.end() && url->is_string()) {
        auto checked = text_arg(options, "create_webview_window", "url");
        if (!checked) return fail(checked.error());
        const std::string& text = checked.value();
        const QUrl parsed(QString::fromStdString(text));
        if (parsed.isValid() && !parsed.isRelative()) {
            if (parsed.scheme() != QLatin1String("https") &&
                parsed.scheme() != QLatin1String("http")) {
                return fail("windows may load only http, https or the application's own pages");
            }
            settings.url = {WindowUrl::Kind::External, text};
        } else {
            settings.url = {WindowUrl::Kind::App, text};
        }
    }
    if (auto title = options.find("title"); title != options.end() && title->is_string()) {
        auto checked = text_arg(options, "create_webview_window", "title");
        if (!checked) return fail(checked.error());
        settings.title = std::move(checked).value();
    }
    // Geometry is written into settings through the last argument; only the result's success is
    // checked here.
    auto geometry = read_window_geometry(options, screen_area(), "create_webview_window", settings);
    if (!geometry) return fail(geometry.error());
    return settings;
}

}  // namespace

bool WebviewPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    App* app = qt_app(shell);
    if (!app) return false;
    if (handle_webview_extras(call, *app)) return true;
    if (call.command == "create_webview_window") {
        const auto* args = std::get_if<Json>(&call.payload);
        // A missing payload or missing "options" gives a null Json, which window_settings_from
        // rejects as not a map.
        const Json options =
            args && args->is_object() && args->contains("options") ? (*args)["options"] : Json();
        auto settings = window_settings_from(options);
        if (!settings) {
            call.responder.reject(settings.error());
            return true;
        }
        auto created = app->create_window(settings.value());
        if (!created) {
            call.responder.reject(created.error());
            return true;
        }
        call.responder.resolve();
        return true;
    }
    if (call.command == "webview_close") {
        auto label = label_argument(call);
        if (!label) {
            call.responder.reject(label.error());
            return true;
        }
        WebWindow* window = app->find_window(label.value());
        if (!window) {
            call.responder.reject("webview not found");
            return true;
        }
        // The call is answered before the close is requested, and the close itself reports nothing
        // back.
        call.responder.resolve();
        window->close();
        return true;
    }
    if (call.command == "get_all_webviews") {
        Json labels = Json::array();
        for (WebWindow* window : app->windows())
            labels.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
        call.responder.resolve(std::move(labels));
        return true;
    }
    return false;
}

}  // namespace kovala_framework
