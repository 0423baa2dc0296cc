/*
 * Serves the application's embedded pages under its own URL scheme. register_app_scheme declares
 * the scheme to the web engine with host syntax and the secure, local-access and CORS flags.
 * AppSchemeHandler answers each request by looking the URL path up in the page table and replying
 * with that page's bytes and MIME type. A request to another host, or with a method other than
 * GET, is denied, and a path missing from the table gets a not-found failure.
 */
#include "framework/qt/app_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "framework/pages/embedded_pages.h"

namespace kovala_framework {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_app_url(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!is_app_url(url) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto page = find_embedded_page(pages_, url.path().toStdString());
    if (!page) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job takes the device; parenting it to the job frees it with the job.
    auto* buffer = new QBuffer(job);  // NOLINT(cppcoreguidelines-owning-memory): owned by job
    buffer->setData(QByteArray::fromStdString(page->bytes));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(page->mime_type), buffer);
}

}  // namespace kovala_framework
