#include "framework/plugins/updater/qt_fetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace kovala_framework::updater {

namespace {

constexpr int kTransferTimeoutMs = 30'000;  // no byte for this long ends the transfer
constexpr int kMaxRedirects = 10;

bool allowed(const QUrl& url, const TransportPolicy& policy) {
    if (!url.isValid()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    const QString host = url.host();
    return policy.allow_loopback_http && url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
            host == QLatin1String("localhost"));
}

}  // namespace

bool transport_allowed(const std::string& url, const TransportPolicy& policy) {
    return allowed(QUrl(QString::fromStdString(url), QUrl::StrictMode), policy);
}

Result<std::vector<std::uint8_t>> QtFetcher::get(const std::string& text, std::uint64_t max_bytes,
                                                 const FetchProgress* progress) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return fail("invalid URL \"" + text + "\"");
    if (!allowed(url, policy_)) return fail("refusing a connection that is not HTTPS: " + text);

    QEventLoop loop;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));

    std::vector<std::uint8_t> body;
    std::string error;
    bool started = false;
    const auto start = [&] {
        if (started) return;
        started = true;
        if (progress && progress->started) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress->started(length.isValid() ? std::optional(length.toULongLong())
                                               : std::nullopt);
        }
    };
    const auto take_body = [&] {
        if (!reply->isOpen()) return;  // aborted
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = reply->readAll();
        if (status < 200 || status >= 300 || chunk.isEmpty() || !error.empty()) return;
        if (body.size() + static_cast<std::uint64_t>(chunk.size()) > max_bytes) {
            error = "the response is larger than " + std::to_string(max_bytes) + " bytes";
            reply->abort();
            return;
        }
        start();
        body.insert(body.end(), chunk.begin(), chunk.end());
        if (progress && progress->chunk) progress->chunk(static_cast<std::uint64_t>(chunk.size()));
    };

    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
        if (allowed(to, policy_)) {
            emit reply->redirectAllowed();
        } else {
            error = "refusing a redirect to a connection that is not HTTPS: " +
                    to.toString().toStdString();
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take_body);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    take_body();

    if (!error.empty()) return fail(error);
    if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString().toStdString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        return fail("the server answered with HTTP status " + std::to_string(status));
    }
    start();
    return body;
}

}  // namespace kovala_framework::updater
