/*
 * Answers three page commands about a web view: its position and size, and a toggle for a
 * developer-tools window. Position and size come from the window's logical view geometry, scaled
 * to physical pixels by the window's device pixel ratio. The handler picks the window from an
 * optional "label" argument, falling back to the calling web view's label. It rejects a malformed
 * label or one that names no window. In release builds the toggle command is still claimed but
 * rejected, so no other handler sees it.
 */
#include "framework/qt/builtin/webview_extras.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <map>

#include "framework/pageapi/page_args.h"
#include "framework/qt/app.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

namespace {

#ifndef NDEBUG
// One developer-tools window per inspected window, shown and hidden by the toggle.
void toggle_devtools(WebWindow& window) {
    // Keyed by window label and kept for the life of the process. A QPointer becomes null once its
    // view is deleted, as Qt does with children of a destroyed window, so a dead entry is rebuilt
    // instead of dereferenced.
    static std::map<std::string, QPointer<QWebEngineView>> open;
    QPointer<QWebEngineView>& tools = open[window.label()];
    if (!tools) {
        // A top-level child of the inspected window, so both go together.
        tools = new QWebEngineView(&window);
        tools->setWindowFlag(Qt::Window);
        // The tools page uses the inspected page's profile and is owned by the tools view.
        tools->setPage(new QWebEnginePage(window.page().profile(), tools));
        tools->setWindowTitle(window.windowTitle() + QStringLiteral(" - Developer Tools"));
        tools->page()->setInspectedPage(&window.page());
        tools->resize(900, 600);
    }
    // A freshly built view is hidden, so the first toggle shows it and the next one hides it.
    tools->setVisible(!tools->isVisible());
}
#endif

}  // namespace

bool handle_webview_extras(CommandCall& call, App& app) {
    const bool known = call.command == "webview_position" || call.command == "webview_size" ||
                       call.command == "internal_toggle_devtools";
    if (!known) return false;
    auto label = optional_text_arg(args_object(call), call.command, "label", kMaxIdBytes);
    if (!label) {
        call.responder.reject(label.error());
        return true;
    }
    // An omitted label is an empty optional and falls back to the calling web view's own label.
    WebWindow* window = app.find_window(label.value().value_or(call.webview_label));
    if (!window) {
        call.responder.reject("webview not found");
        return true;
    }
    // The view itself, in physical pixels: below the window's menu bar when there is one.
    const double scale = window->devicePixelRatioF();
    // For example, with a scale of 2 and a view at (0, 24) sized 800x576, the answer is x 0, y 48,
    // width 1600, height 1152; fractions are truncated by the int casts.
    const QRect view = window->view_geometry();
    if (call.command == "webview_position") {
        call.responder.resolve(
            {{"x", static_cast<int>(view.x() * scale)}, {"y", static_cast<int>(view.y() * scale)}});
    } else if (call.command == "webview_size") {
        call.responder.resolve({{"width", static_cast<int>(view.width() * scale)},
                                {"height", static_cast<int>(view.height() * scale)}});
    } else {
#ifndef NDEBUG
        toggle_devtools(*window);
        call.responder.resolve();
#else
        call.responder.reject("the developer tools are available only in debug builds");
#endif
    }
    return true;
}

}  // namespace kovala_framework
