/*
 * Performs one synchronous HTTP request per call. send builds the request, leaves redirects to the
 * caller and verifies the peer against the default trust store plus the PEM file given at
 * construction. It then runs a local event loop until the reply finishes or the timer fires, and
 * copies the status, body and chosen headers into a Fetched value. get and head are thin wrappers
 * over send. The single manager_ is reused for every call, so a cookie jar set through manager()
 * applies to all later requests.
 */
#include "HttpFetch.h"

#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace hark::test {

// Returns the first header whose name matches regardless of case, or an empty array when none
// does, so a missing header and an empty one look the same to callers.
QByteArray Fetched::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpFetch::HttpFetch(const QString& caPath) : caPath_(caPath) {}

Fetched HttpFetch::get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers,
                       int timeoutMs)
{
    return send("GET", url, headers, timeoutMs);
}

Fetched HttpFetch::head(const QUrl& url, int timeoutMs)
{
    return send("HEAD", url, {}, timeoutMs);
}

Fetched HttpFetch::send(const QByteArray& verb, const QUrl& url,
                        const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs,
                        const QByteArray& body)
{
    QNetworkRequest request(url);
    // Manual policy: a 301 or 302 comes back as is, with its Location, so tests can check the
    // redirect and follow it themselves.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The PEM file's certificates are added to the defaults, and peer verification stays on for
    // https.
    ssl.addCaCertificates(QSslCertificate::fromPath(caPath_));
    request.setSslConfiguration(ssl);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);

    // An empty body sends no payload, which is what GET, HEAD and OPTIONS need here.
    QNetworkReply* reply = body.isEmpty() ? manager_.sendCustomRequest(request, verb)
                                          : manager_.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Blocks until the reply finishes or the timeout fires, whichever comes first; the reply's own
    // signals are processed inside this nested loop.
    loop.exec();

    Fetched f;
    // Still running means the timer won: the reply is aborted and reported as TimeoutError,
    // replacing whatever error the abort itself sets.
    if (!reply->isFinished()) {
        reply->abort();
        f.error = QNetworkReply::TimeoutError;
        f.errorText = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    } else {
        f.error = reply->error();
        f.errorText = reply->errorString();
    }
    // Read even after a timeout; an absent status attribute converts to 0.
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.contentType = reply->rawHeader("Content-Type");
    f.location = reply->rawHeader("Location");
    // contentLength keeps -1 when the header is absent; a non-numeric value converts to 0.
    if (reply->hasRawHeader("Content-Length"))
        f.contentLength = reply->rawHeader("Content-Length").toLongLong();
    f.headers = reply->rawHeaderPairs();
    // deleteLater rather than delete, because the reply may still have queued signals to deliver.
    reply->deleteLater();
    return f;
}

QByteArray agentFor(const QByteArray& version)
{
    return "/brisko_hark_fr_desktop/" + version + "/127.0.0.1/";
}

} // namespace hark::test
