#include "HttpManager.h"

#include "RequestSigning.h"
#include "WholeAnswer.h"
#include "base/SaveProblems.h"
#include "settings/ServiceHosts.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const QString kCannotWrite = QStringLiteral("Cannot Write File");
constexpr qint64 kReadBufferSize = 4 * 1024 * 1024;

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A plain request: no signing headers, one step at a time, TLS verified.
QNetworkRequest plainRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    hark::signing::applyTlsPolicy(request);
    return request;
}

// Replaces savePath with the finished temporary file in one step, so there is
// never a moment without a whole file at savePath.
bool replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    QFile::remove(to);
    return QFile::rename(from, to);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

struct HttpManager::Download
{
    QString savePath;
    QFile tmp;
    QPointer<QNetworkReply> reply;
    ProgressCallback progress;
    ResultCallback finished;
    Transport transport = Transport::HttpOrHttps;
    QTimer idle;       // restarted by everything that arrives
    bool over = false; // reported, failed or cancelled
    QByteArray buffer; // reused for every read: no allocation per chunk

    // Moves everything the reply holds to the temporary file.
    bool drain(QNetworkReply* from)
    {
        if (buffer.isEmpty())
            buffer.resize(256 * 1024);
        qint64 n;
        while ((n = from->read(buffer.data(), buffer.size())) > 0) {
            if (tmp.write(buffer.constData(), n) != n)
                return false;
        }
        return true; // 0: nothing more for now; -1: the reply has ended
    }
};

HttpManager* HttpManager::instance()
{
    static HttpManager* manager = new HttpManager;
    return manager;
}

HttpManager::HttpManager() : m_manager(new QNetworkAccessManager)
{
    const auto proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery());
    if (!proxies.isEmpty())
        m_manager->setProxy(proxies.first());
}

void HttpManager::prepareRequest(const QString& path, QNetworkRequest& request) const
{
    request.setUrl(QUrl(hark::hosts::apiTlsBase() + path));
    const QByteArray agent = hark::signing::buildAgentString();
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(agent));
    request.setRawHeader("OrlinUserAgent", agent);
    hark::signing::applyTlsPolicy(request);
}

void HttpManager::get(const QString& path, ReplyCallback callback)
{
    QNetworkRequest request;
    prepareRequest(path, request);
    // Bytes as sent: a small compressed answer cannot grow past the size
    // limit in memory before anyone counts it.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = m_manager->get(request);
    auto cb = std::make_shared<ReplyCallback>(std::move(callback));

    connect(reply, &QNetworkReply::finished, this, [reply, cb] { (*cb)(reply, Finished); });
    connect(reply, &QNetworkReply::errorOccurred, this, [reply, cb] { (*cb)(reply, Error); });

    // An endless or huge answer is cut off as soon as it is seen to be too long.
    auto cutOff = [this, reply, cb] {
        qWarning() << "answer longer than" << kMaxAnswerBytes << "bytes refused:" << reply->url();
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        (*cb)(reply, Error);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cutOff] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxAnswerBytes)
            cutOff();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [cutOff](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            cutOff();
    });

    QPointer<QNetworkReply> guard(reply);
    QTimer::singleShot(m_timeLimitMs, this, [this, guard, cb] {
        if (!guard)
            return;
        if (!guard->isFinished()) {
            // The abort's own error/finished events would reach the callback
            // first; the caller is told "timeout" only.
            disconnect(guard, nullptr, this, nullptr);
            guard->abort();
            (*cb)(guard, Timeout);
        }
        guard->deleteLater();
    });
}

void HttpManager::checkUpdate(ResultCallback callback)
{
    auto answered = std::make_shared<bool>(false);
    get(QStringLiteral("/api/v2/appsupport/CheckVersion"),
        [answered, callback](QNetworkReply* reply, NetwordReplyType type) {
            if (*answered)
                return;
            *answered = true;
            if (type != Finished || httpStatus(reply) != 200) {
                callback(false, QString());
                return;
            }
            const QByteArray bytes = reply->read(kMaxAnswerBytes + 1);
            if (bytes.size() > kMaxAnswerBytes) {
                qWarning() << "update check: answer too long";
                callback(false, QString());
                return;
            }
            const QString body = QString::fromUtf8(bytes);
            if (body == QStringLiteral("\"暂无更新\""))
                callback(false, QString());
            else
                callback(true, body);
        });
}

void HttpManager::resolveRedirect(const QString& url, ResultCallback callback)
{
    QNetworkReply* reply = m_manager->head(plainRequest(url));
    auto answered = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::finished, this, [reply, url, callback, answered] {
        reply->deleteLater();
        if (*answered)
            return;
        *answered = true;
        const int status = httpStatus(reply);
        // The Location text as sent: QUrl would decode a "%2F" or "%3D" inside
        // a query value into a delimiter. A relative one is made absolute.
        QString target = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
        if ((status == 301 || status == 302) && !target.isEmpty()) {
            if (QUrl(target).isRelative())
                target = reply->url().resolved(QUrl(target)).toString(QUrl::FullyEncoded);
            target.replace(QStringLiteral("%2F"), QStringLiteral("%2f"));
            target.replace(QStringLiteral("%3D"), QStringLiteral("%3d"));
            callback(true, target);
        } else {
            callback(false, url);
        }
    });
    // A server that never answers the HEAD must not hold the download up.
    // The timer goes with the reply, and with it the callback it holds.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, reply, url, callback, answered] {
        if (*answered)
            return;
        *answered = true;
        qWarning() << "no answer to HEAD within" << m_idleLimitMs << "ms:" << url;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        callback(false, url);
    });
    limit->start(m_idleLimitMs);
}

QString HttpManager::addressProblem(const QString& url, Transport transport)
{
    // Read as the request will read it.
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const bool plain = scheme == QLatin1String("http");
    if (!address.isValid() || address.host().isEmpty() || !(https || plain))
        return QStringLiteral("not an http or https address: %1").arg(url);
    if (transport == Transport::HttpsOnly && !https)
        return QStringLiteral("not an https address: %1").arg(url);
    return QString();
}

bool HttpManager::isAllowedAddress(const QString& url, Transport transport)
{
    return addressProblem(url, transport).isEmpty();
}

void HttpManager::downloadFile(const QString& url, const QString& savePath,
                               ProgressCallback progress, ResultCallback finished,
                               Transport transport)
{
    if (m_active)
        stopDownload(m_active); // one download at a time
    auto download = std::make_shared<Download>();
    download->savePath = savePath;
    download->progress = std::move(progress);
    download->finished = std::move(finished);
    download->transport = transport;
    m_active = download;

    const QString problem = addressProblem(url, transport);
    if (!problem.isEmpty()) {
        // Reported from the event loop, like every other outcome.
        QTimer::singleShot(0, this, [this, download, problem] {
            if (!download->over)
                failDownload(download, QStringLiteral("Address refused, ") + problem);
        });
        return;
    }

    resolveRedirect(url, [this, download](bool, const QString& target) {
        if (download->over)
            return; // cancelled while the HEAD request ran
        const QString redirectProblem = addressProblem(target, download->transport);
        if (!redirectProblem.isEmpty()) {
            failDownload(download, QStringLiteral("Redirect refused, ") + redirectProblem);
            return;
        }
        download->tmp.setFileName(download->savePath + QStringLiteral(".tmp"));
        if ((download->tmp.exists() && !download->tmp.remove()) ||
            !download->tmp.open(QIODevice::WriteOnly | QIODevice::Truncate |
                                QIODevice::Unbuffered)) {
            download->over = true;
            if (m_active == download)
                m_active.reset();
            hark::SaveProblems::instance()->report(
                hark::SaveProblems::Kind::Download,
                QStringLiteral("%1: %2").arg(download->tmp.fileName(),
                                             download->tmp.errorString()));
            download->finished(false, kCannotWrite);
            return;
        }
        startTransfer(download, target);
    });
}

void HttpManager::startTransfer(const std::shared_ptr<Download>& download, const QString& url)
{
    QNetworkRequest request = plainRequest(url);
    hark::askForWholeAnswer(request);
    QNetworkReply* reply = m_manager->get(request);
    // Without a limit the network thread queues the whole body in memory
    // whenever the disk is slower than the socket.
    reply->setReadBufferSize(kReadBufferSize);
    download->reply = reply;

    // A server that stops sending fails the download instead of holding it
    // for ever. The timer is the download's own: a weak reference keeps it
    // from keeping the download alive.
    std::weak_ptr<Download> weak = download;
    download->idle.setSingleShot(true);
    download->idle.setInterval(m_idleLimitMs);
    connect(&download->idle, &QTimer::timeout, this, [this, weak] {
        const auto d = weak.lock();
        if (d && !d->over)
            failDownload(d, QStringLiteral("Nothing received for %1 s")
                                .arg(QString::number(d->idle.interval() / 1000.0)));
    });
    download->idle.start();

    auto fail = [this, download](const QString& message) { failDownload(download, message); };

    connect(reply, &QNetworkReply::metaDataChanged, this, [download] { download->idle.start(); });
    connect(reply, &QNetworkReply::readyRead, this, [download, reply, fail] {
        download->idle.start();
        if (!download->drain(reply))
            fail(kCannotWrite);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [download](qint64 received, qint64 total) {
                if (download->over)
                    return;
                if (download->progress)
                    download->progress(received, total);
            });
    connect(reply, &QNetworkReply::finished, this, [this, download, reply, fail] {
        if (download->over)
            return;
        download->idle.stop();
        if (!download->drain(reply)) {
            fail(kCannotWrite);
            return;
        }
        const QString problem = hark::wholeAnswerProblem(reply, download->tmp.size());
        if (!problem.isEmpty()) {
            fail(problem);
            return;
        }
        download->tmp.close();
        if (!replaceFile(download->tmp.fileName(), download->savePath)) {
            fail(kCannotWrite);
            return;
        }
        download->over = true;
        reply->deleteLater();
        if (m_active == download)
            m_active.reset();
        download->finished(true, download->savePath);
    });
}

void HttpManager::failDownload(const std::shared_ptr<Download>& download, const QString& message)
{
    if (download->over)
        return;
    const QString writeError = download->tmp.errorString();
    stopDownload(download);
    if (message == kCannotWrite)
        hark::SaveProblems::instance()->report(
            hark::SaveProblems::Kind::Download,
            QStringLiteral("%1: %2").arg(download->savePath, writeError));
    else
        qWarning() << "download failed:" << download->savePath << message;
    download->finished(false, message);
}

void HttpManager::stopDownload(const std::shared_ptr<Download>& download)
{
    if (download->over)
        return;
    download->over = true;
    download->idle.stop();
    if (download->reply) {
        disconnect(download->reply, nullptr, this, nullptr);
        download->reply->abort();
        download->reply->deleteLater();
    }
    if (download->tmp.isOpen())
        download->tmp.close();
    if (!download->tmp.fileName().isEmpty())
        download->tmp.remove();
    if (m_active == download)
        m_active.reset();
}

void HttpManager::cancelDownload()
{
    if (m_active)
        stopDownload(m_active);
}
