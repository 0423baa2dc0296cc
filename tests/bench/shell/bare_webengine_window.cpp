// The reference the shell's start-up and memory are measured against: the least a Qt program
// needs to show one page in a web view, sized like the main window.
//
//   bare_webengine_window URL [--echo-channel]
// With --echo-channel the page also gets a web channel with one object, "echo", whose
// call(request) answers at once through its answered(callback, ok, json) signal: the floor under
// any command bridge built on the channel.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <memory>

namespace {

class Echo : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE void call(const QString& request) {
        const int callback = QJsonDocument::fromJson(request.toUtf8()).object()["callback"].toInt();
        emit answered(callback, true, QStringLiteral("[]"));
    }

  signals:
    void answered(int callback, bool ok, const QString& json);
};

QWebEngineScript channel_script() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript script;
    if (!file.open(QIODevice::ReadOnly)) return script;
    script.setName(QStringLiteral("web-channel"));
    script.setSourceCode(QString::fromUtf8(file.readAll()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    return script;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return 2;
    const bool echo_channel = argc > 2 && QString::fromLocal8Bit(argv[2]) == "--echo-channel";
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("Bare"));
    view.resize(1280, 800);

    Echo echo;
    std::unique_ptr<QWebChannel> channel;
    if (echo_channel) {
        channel = std::make_unique<QWebChannel>();
        channel->registerObject(QStringLiteral("echo"), &echo);
        view.page()->scripts().insert(channel_script());
        view.page()->setWebChannel(channel.get());
    }

    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}

#include "bare_webengine_window.moc"
