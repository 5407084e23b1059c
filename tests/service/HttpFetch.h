#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

// Blocking request helper for the service tests: one request, redirects not
// followed, TLS checked against the service's own certificate.
namespace hark::test {

struct Fetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    qint64 contentLength = -1; // -1 when the answer had no Content-Length
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray& name) const;
};

class HttpFetch
{
public:
    // caPath: PEM file trusted for https (peer verification stays on).
    explicit HttpFetch(const QString& caPath);

    Fetched get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                int timeoutMs = 20000);
    Fetched head(const QUrl& url, int timeoutMs = 20000);
    Fetched send(const QByteArray& verb, const QUrl& url,
                 const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs,
                 const QByteArray& body = {});
    QNetworkAccessManager& manager() { return manager_; }

private:
    QNetworkAccessManager manager_;
    QString caPath_;
};

// The agent text the client sends for a given version.
QByteArray agentFor(const QByteArray& version);

} // namespace hark::test
