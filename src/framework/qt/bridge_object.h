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
    // Called with the invoke key when a new document has connected.
    using DocumentHandler = std::function<void(const QString& key)>;
    BridgeObject(RequestHandler handler, DocumentHandler on_document, QObject* parent = nullptr)
        : QObject(parent), handler_(std::move(handler)), on_document_(std::move(on_document)) {}

    // The framework's page script calls this first thing in every document it runs in, before
    // it hears any answer or event: a document is new when it has committed and its script runs,
    // not when a navigation merely starts (a download, a 204 answer or a mailto: link never
    // replace the page).
    Q_INVOKABLE void documentCreated(const QString& key) { on_document_(key); }

    Q_INVOKABLE void invoke(int callback, const QString& key, const QString& command, bool bytes,
                            const QString& arguments) {
        handler_(Request{callback, key, command, bytes, arguments});
    }

  signals:
    void answered(int callback, bool ok, const QString& json);
    void eventEmitted(const QString& name, const QString& payload_json);

  private:
    RequestHandler handler_;
    DocumentHandler on_document_;
};

}  // namespace kovala_framework
