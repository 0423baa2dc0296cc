#include "framework/qt/tray.h"

#include <QAction>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kovala_framework {

namespace {

// The icon and its menu live as long as the application.
class TrayIconResources : public QObject {
  public:
    TrayIconResources() : icon(this) {}
    QMenu menu;
    QSystemTrayIcon icon;
};

}  // namespace

Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                std::optional<std::string> accelerator) {
    if (id.empty()) return fail("menu item ids must not be empty");
    return MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

Result<Menu> make_menu(std::vector<MenuItem> items) {
    return Menu{std::move(items)};
}

TrayIconBuilder& TrayIconBuilder::icon(const IconImage& image) {
    icon_ = image;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
    tooltip_ = std::move(text);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
    menu_ = std::move(menu);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Result<void> TrayIconBuilder::build(App& app) {
    if (!icon_) return fail("a tray icon needs an image");
    const IconImage& image = *icon_;
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return fail("the tray icon's pixels do not match its size");
    }
    // QImage does not own the pixels; copy() makes the pixmap independent of them.
    const QImage pixels(image.rgba.data(), static_cast<int>(image.width),
                        static_cast<int>(image.height), static_cast<int>(image.width * 4),
                        QImage::Format_RGBA8888);
    auto resources = std::make_unique<TrayIconResources>();
    resources->icon.setIcon(QIcon(QPixmap::fromImage(pixels.copy())));
    resources->icon.setToolTip(QString::fromStdString(tooltip_));
    if (menu_) {
        for (const MenuItem& item : menu_->items) {
            QAction* action = resources->menu.addAction(QString::fromStdString(item.label));
            action->setEnabled(item.enabled);
            if (item.accelerator)
                action->setShortcut(QKeySequence(QString::fromStdString(*item.accelerator)));
            QObject::connect(action, &QAction::triggered, &app,
                             [&app, id = item.id] { app.deliver_menu_event(id); });
        }
        resources->icon.setContextMenu(&resources->menu);
        // A plain click opens the same menu as the context click (the tray's Activate call, or
        // a click on the embedded icon).
        QMenu* menu = &resources->menu;
        QObject::connect(&resources->icon, &QSystemTrayIcon::activated, menu,
                         [menu](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                         });
    }
    if (handler_) app.on_menu_event(std::move(handler_));
    resources->icon.show();
    app.keep_alive(std::move(resources));
    return {};
}

}  // namespace kovala_framework
