#pragma once
// A top-level window holding one web view, made from WindowSettings. The view's page talks to
// the application through its own web channel and bridge object.
#include <QMenuBar>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/app_context.h"
#include "framework/qt/bridge_object.h"

namespace kovala_framework {

class WebWindow : public QWidget {
    Q_OBJECT
  public:
    WebWindow(const WindowSettings& settings, QWebEngineProfile& profile,
              const QList<QWebEngineScript>& scripts, BridgeObject::RequestHandler on_request,
              BridgeObject::DocumentHandler on_document);

    const std::string& label() const { return label_; }
    QWebEnginePage& page() { return page_; }
    BridgeObject& bridge() { return bridge_; }
    // The calling page's URL, as the access check sees it.
    QUrl page_url() const { return page_.url(); }
    // Counts the documents the window has shown; answers and events for an earlier document are
    // not delivered.
    std::uint64_t document() const { return document_; }
    // A new document has connected (the app checked its key): it is now the window's document.
    void document_committed();
    // The view's place on the screen: below the window's menu bar, if it has one.
    QRect view_geometry() const;
    // Shows the bar above the page, replacing any earlier one; null removes it.
    void set_menu_bar(std::unique_ptr<QMenuBar> bar);
    QMenuBar* menu_bar() const { return menu_bar_.get(); }

  signals:
    // Emitted after the window was closed by the user or a request; the owner destroys it.
    void closed(const QString& label);
    // Emitted when a new document took the place of the earlier one, whose number it passes.
    void documentReplaced(const QString& label, quint64 earlier);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::string label_;
    std::uint64_t document_ = 0;
    BridgeObject bridge_;
    QWebChannel channel_;
    QWebEnginePage page_;
    QWebEngineView view_;
    std::unique_ptr<QMenuBar> menu_bar_;
    void place_view();
};

// The window's first page: an external URL, or a path of the embedded pages.
QUrl window_start_url(const WindowUrl& url);

}  // namespace kovala_framework
