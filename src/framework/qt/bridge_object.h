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
    // One command request: its callback number, the invoke key, the command key, whether the
    // arguments are raw bytes, and the arguments as JSON text (an array of numbers for bytes).
    struct Request {
        int callback = 0;
        QString key;
        QString command;
        bool bytes = false;
        QString arguments;
    };
    using RequestHandler = std::function<void(const Request& request)>;
    explicit BridgeObject(RequestHandler handler, QObject* parent = nullptr)
        : QObject(parent), handler_(std::move(handler)) {}

    Q_INVOKABLE void invoke(int callback, const QString& key, const QString& command, bool bytes,
                            const QString& arguments) {
        handler_(Request{callback, key, command, bytes, arguments});
    }

  signals:
    void answered(int callback, bool ok, const QString& json);
    void eventEmitted(const QString& name, const QString& payload_json);

  private:
    RequestHandler handler_;
};

}  // namespace kovala_framework
