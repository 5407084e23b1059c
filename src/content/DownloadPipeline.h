#pragma once

#include "OfflineStore.h"
#include "ReplyIdleLimit.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Downloads articles for offline listening through the data page's signed
// request layer. Each article has three parts on the service's API host, an
// archive, a medium (whose address the API answers with) and sentence data,
// plus a thumbnail. Replies are matched to articles by the "articleId"
// request header; every reply of the manager passes the dispatcher, whose
// content-type checks are independent of one another. Parts are stored whole
// or not at all: a failed, partial, compressed or short answer is logged and
// stores nothing, and a request that receives nothing for the idle limit is
// aborted.
class DownloadPipeline : public QObject
{
    Q_OBJECT
public:
    // The fields of an article or channel that the native side reads.
    struct Item
    {
        QString id;        // "uuid"
        QString thumbnail; // "thumbnail_url", else "image_url_thumbnail"
    };

    DownloadPipeline(QNetworkAccessManager* manager, const OfflineStore& store,
                     QObject* parent = nullptr);

    // Requests leave only while the gate is open (the main page has
    // announced itself). Open by default.
    void setGate(std::function<bool()> gate) { m_gate = std::move(gate); }

    // Reads a JSON text (or any script object literal) as an item; missing
    // fields and unparsable text give empty values.
    static Item parseItem(const QString& data);

    // The thumbnail and the three parts of an article.
    void startArticle(const QString& articleData);
    // The channel's thumbnail.
    void startChannel(const QString& channelData);
    // The three parts of each article again (sentence data over TLS); parts
    // already on disk are not written again.
    void resumeArticles(const QStringList& articleIds);

    const OfflineStore& store() const { return m_store; }

    // How long one of our requests may receive nothing before it is aborted;
    // 30 s. Tests shorten it.
    int idleTimeLimit() const { return m_idleLimit.limit(); }
    void setIdleTimeLimit(int ms) { m_idleLimit.setLimit(ms); }

signals:
    // kind: "lrc", "mp3" or "archive"; total is -1 when the length is unknown.
    void progress(const QString& articleId, qint64 received, qint64 total, const QString& kind);
    // All three parts are on disk (again, each time a part of it arrives).
    void articleComplete(const QString& articleId);

public slots:
    void downloadManager(QNetworkReply* reply);

private slots:
    void dealLrcDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void dealMp3DownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void dealArchiveDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    bool open() const { return !m_gate || m_gate(); }
    void requestParts(const QString& articleId, bool sentenceOverTls);
    QNetworkReply* send(const QUrl& url, const QString& articleId);
    void reportProgress(qint64 received, qint64 total, const QString& kind);
    void storePart(const QString& url, const QByteArray& body, const QString& articleId,
                   const QString& suffix);

    QNetworkAccessManager* m_manager;
    OfflineStore m_store;
    std::function<bool()> m_gate;
    ReplyIdleLimit m_idleLimit;
};
