#pragma once
// The local scheme under which the application's own embedded pages are served.
#include <QWebEngineUrlSchemeHandler>

#include "framework/core/app_context.h"

namespace kovala_framework {

inline constexpr char kAppScheme[] = "kovala";
inline constexpr char kAppHost[] = "localhost";

// Must run before the application object exists.
void register_app_scheme();

// True for URLs of the application's own pages.
bool is_app_url(const QUrl& url);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit AppSchemeHandler(const EmbeddedPageTable& pages, QObject* parent = nullptr)
        : QWebEngineUrlSchemeHandler(parent), pages_(pages) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    const EmbeddedPageTable& pages_;
};

}  // namespace kovala_framework
