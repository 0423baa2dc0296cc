#include "framework/qt/web_window.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "framework/qt/app_scheme.h"

namespace kovala_framework {

QUrl window_start_url(const WindowUrl& url) {
    if (url.kind == WindowUrl::Kind::External) return QUrl(QString::fromStdString(url.value));
    QString path = QString::fromStdString(url.value);
    if (!path.startsWith('/')) path.prepend('/');
    QUrl app_url;
    app_url.setScheme(QString::fromLatin1(kAppScheme));
    app_url.setHost(QString::fromLatin1(kAppHost));
    app_url.setPath(path);
    return app_url;
}

WebWindow::WebWindow(const WindowSettings& settings, QWebEngineProfile& profile,
                     const QList<QWebEngineScript>& scripts,
                     BridgeObject::RequestHandler on_request,
                     BridgeObject::DocumentHandler on_document)
    : label_(settings.label),
      bridge_(std::move(on_request), std::move(on_document)),
      page_(&profile),
      view_(this) {
    setWindowTitle(QString::fromStdString(settings.title));
    resize(static_cast<int>(settings.width), static_cast<int>(settings.height));
    if (settings.min_width || settings.min_height) {
        setMinimumSize(static_cast<int>(settings.min_width.value_or(0)),
                       static_cast<int>(settings.min_height.value_or(0)));
    }
    if (settings.max_width || settings.max_height) {
        setMaximumSize(static_cast<int>(settings.max_width.value_or(QWIDGETSIZE_MAX)),
                       static_cast<int>(settings.max_height.value_or(QWIDGETSIZE_MAX)));
    }
    if (settings.x && settings.y)
        move(static_cast<int>(*settings.x), static_cast<int>(*settings.y));
    if (!settings.resizable) setFixedSize(size());
    if (settings.always_on_top) setWindowFlag(Qt::WindowStaysOnTopHint);
    if (!settings.decorations) setWindowFlag(Qt::FramelessWindowHint);
    setAcceptDrops(settings.drag_drop_enabled);

    page_.scripts().insert(scripts);
    channel_.registerObject(QStringLiteral("kovala"), &bridge_);
    page_.setWebChannel(&channel_);
    view_.setPage(&page_);
    // The setting turns off the window's own file-drop handling only; the view always takes
    // drops so that the page's HTML drag and drop keeps working.
    view_.setAcceptDrops(true);

    view_.setGeometry(rect());

    page_.load(window_start_url(settings.url));
    if (settings.fullscreen) {
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else if (settings.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void WebWindow::document_committed() {
    const std::uint64_t earlier = document_++;
    emit documentReplaced(QString::fromStdString(label_), earlier);
}

QRect WebWindow::view_geometry() const {
    return {view_.mapToGlobal(QPoint(0, 0)), view_.size()};
}

void WebWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_view();
}

void WebWindow::set_menu_bar(std::unique_ptr<QMenuBar> bar) {
    menu_bar_ = std::move(bar);
    if (menu_bar_) menu_bar_->show();
    place_view();
}

void WebWindow::place_view() {
    const int top = menu_bar_ ? menu_bar_->sizeHint().height() : 0;
    if (menu_bar_) menu_bar_->setGeometry(0, 0, width(), top);
    view_.setGeometry(0, top, width(), height() - top);
}

void WebWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed(QString::fromStdString(label_));
}

}  // namespace kovala_framework
