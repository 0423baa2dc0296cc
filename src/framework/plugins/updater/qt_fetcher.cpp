/*
 * Performs one bounded HTTP GET on the calling thread. The URL and every redirect hop must pass
 * the transport policy, and a private QEventLoop runs until the reply finishes. The handlers share
 * the local state (first error, bytes received, started flag) and pass body chunks to the sink.
 * They abort the reply once a limit, a timer or the sink fails. After the loop one last drain
 * runs, and our own error is reported first, then Qt's, then a non-2xx status.
 */
#include "framework/plugins/updater/qt_fetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace kovala_framework::updater {

namespace {

constexpr int kMaxRedirects = 10;
// 1 MiB caps both Qt's read buffer and the local chunk buffer, so one read() takes at most one
// buffer's worth.
constexpr qint64 kReadBufferBytes = 1 << 20;

bool allowed(const QUrl& url, const TransportPolicy& policy) {
    if (!url.isValid()) return false;
    // Any https URL passes; plain http passes only with the policy flag and one of the three
    // loopback host names, and every other scheme is refused.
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

Result<void> QtFetcher::get(const std::string& text, const FetchLimits& limits,
                            const FetchSink& sink) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return fail("invalid URL \"" + text + "\"");
    if (!allowed(url, policy_)) return fail("refusing a connection that is not HTTPS: " + text);

    QEventLoop loop;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Each redirect then waits until the redirected handler emits redirectAllowed, so every hop is
    // checked against the policy.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt stops reading from the socket while this much is waiting, so memory stays bounded
    // whatever the server sends.
    reply->setReadBufferSize(kReadBufferBytes);

    std::string error;
    bool started = false;
    std::uint64_t received = 0;
    QByteArray buffer(kReadBufferBytes, Qt::Uninitialized);
    // Only the first error is kept; abort() closes the reply and ends the loop through finished.
    const auto end_with = [&](std::string text) {
        if (!error.empty()) return;
        error = std::move(text);
        reply->abort();
    };
    const auto successful = [&] {
        // The status attribute is invalid before headers arrive, and toInt() turns that into 0, so
        // nothing counts as successful yet.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    const auto announced_length = [&]() -> std::optional<std::uint64_t> {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) return std::nullopt;
        return length.toULongLong();
    };
    // Fires sink.started once, either on the first accepted chunk or, for an empty body, at the
    // successful end.
    const auto start = [&] {
        if (started) return;
        started = true;
        if (sink.started) sink.started(announced_length());
    };
    // Refuses an announced length over the limit before any of the body is read.
    const auto check_headers = [&] {
        // Non-2xx answers are not length-checked; their bodies are drained and dropped below.
        if (!error.empty() || !successful()) return;
        if (const auto length = announced_length(); length && *length > limits.max_bytes) {
            end_with(too_large_text(limits.max_bytes) + " (the server announced " +
                     std::to_string(*length) + ")");
        }
    };
    const auto take_body = [&] {
        if (!reply->isOpen()) return;  // aborted
        check_headers();
        while (error.empty() && reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(buffer.data(), buffer.size());
            if (got <= 0) break;
            if (!successful()) continue;  // an error page is read and dropped
            const auto length = static_cast<std::uint64_t>(got);
            // Written as a subtraction so it cannot overflow, since received never passes
            // max_bytes: with max_bytes 10, received 8 and 3 bytes read, 3 > 2 ends the transfer.
            if (length > limits.max_bytes - received) {
                end_with(too_large_text(limits.max_bytes));
                return;
            }
            received += length;
            start();
            if (sink.chunk) {
                const auto taken = sink.chunk(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(buffer.constData()), length));
                if (!taken) end_with(taken.error());
            }
        }
    };

    // The deadline covers the whole transfer; the stall timer restarts with every sign of life.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(),
                     [&] { end_with(limits.deadline_text); });
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, reply.get(),
                     [&] { end_with(kServerStoppedAnswering); });
    const auto alive = [&] {
        // Once an error is set the stall timer is not restarted, and end_with ignores any later
        // timeout.
        if (error.empty()) stall.start();
    };

    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
        if (allowed(to, policy_)) {
            emit reply->redirectAllowed();
        } else {
            end_with("refusing a redirect to a connection that is not HTTPS: " +
                     to.toString().toStdString());
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        alive();
        check_headers();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        alive();
        take_body();
    });
    QObject::connect(reply.get(), &QNetworkReply::encrypted, reply.get(), alive);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        deadline.start(static_cast<int>(limits.deadline.count()));
        stall.start(static_cast<int>(limits.stall.count()));
        loop.exec();
    }
    // Picks up data that arrived with or after the last readyRead; after an abort the reply is
    // closed and this does nothing.
    take_body();

    // Our own message wins over Qt's error, which after abort() only reports a cancelled
    // operation.
    if (!error.empty()) return fail(error);
    if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString().toStdString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        return fail("the server answered with HTTP status " + std::to_string(status));
    }
    start();
    return {};
}

}  // namespace kovala_framework::updater
