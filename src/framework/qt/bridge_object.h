#pragma once
// The one object a page's script reaches over the web channel: it takes request texts and sends
// answers and events back.
#include <QObject>
#include <QString>
#include <functional>

namespace kovala_framework {

class BridgeObject : public QObject {
    Q_OBJECT
  public:
    using RequestHandler = std::function<void(const QString& request)>;
    explicit BridgeObject(RequestHandler handler, QObject* parent = nullptr)
        : QObject(parent), handler_(std::move(handler)) {}

    Q_INVOKABLE void invoke(const QString& request) { handler_(request); }

  signals:
    void answered(int callback, bool ok, const QString& json);
    void event(const QString& name, const QString& payload_json);

  private:
    RequestHandler handler_;
};

}  // namespace kovala_framework
