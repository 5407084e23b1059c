/*
 * Fetches an article's parts over a shared QNetworkAccessManager and keeps them through
 * OfflineStore. Each request carries the article id in a header, so the one finished handler,
 * downloadManager, can tell which article a reply belongs to. That handler sorts replies by
 * content type and Location header, sends follow-up requests for media addresses and redirects,
 * and stores sentence, media and archive parts. After each stored part it asks the store whether
 * the article is complete. Byte progress from the sentence, media and archive replies is passed on
 * with its kind.
 */
#include "DownloadPipeline.h"

#include "StoreCipher.h"
#include "WholeAnswer.h"
#include "settings/ServiceHosts.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScriptEngine>
#include <QScriptValue>
#include <QUrl>

namespace {

const QByteArray kArticleIdHeader = QByteArrayLiteral("articleId");

QString articleIdOf(const QNetworkReply* reply)
{
    // The id is read back from the request that was sent, so replies sent without an id give an
    // empty string.
    return QString::fromUtf8(reply->request().rawHeader(kArticleIdHeader));
}

QString textProperty(const QScriptValue& object, const QString& name)
{
    const QScriptValue value = object.property(name);
    // Undefined or null properties give an empty string instead of the text "undefined" or "null".
    return value.isUndefined() || value.isNull() ? QString() : value.toString();
}

} // namespace

DownloadPipeline::DownloadPipeline(QNetworkAccessManager* manager, const OfflineStore& store,
                                   QObject* parent)
    : QObject(parent), m_manager(manager), m_store(store)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &DownloadPipeline::downloadManager);
}

DownloadPipeline::Item DownloadPipeline::parseItem(const QString& data)
{
    QScriptEngine engine;
    // The data is run as script through "value=" plus the text. Any exception or a non-object
    // result gives an empty Item.
    const QScriptValue value = engine.evaluate(QStringLiteral("value=") + data);
    if (engine.hasUncaughtException() || !value.isObject())
        return Item();
    Item item;
    item.id = textProperty(value, QStringLiteral("uuid"));
    item.thumbnail = textProperty(value, QStringLiteral("thumbnail_url"));
    // Falls back to the second thumbnail field only when the first one is missing or empty.
    if (item.thumbnail.isEmpty())
        item.thumbnail = textProperty(value, QStringLiteral("image_url_thumbnail"));
    return item;
}

void DownloadPipeline::startArticle(const QString& articleData)
{
    // When open() is false the article is dropped, not queued.
    if (!open())
        return;
    const Item item = parseItem(articleData);
    if (!OfflineStore::isPlainName(item.id)) {
        qWarning() << "download refused for an article id that is not a plain name:" << item.id;
        return;
    }
    // The thumbnail is sent without an id; its reply is stored by address through storeThumbnail.
    if (!item.thumbnail.isEmpty())
        send(QUrl(item.thumbnail, QUrl::TolerantMode), QString());
    requestParts(item.id, false);
}

void DownloadPipeline::startChannel(const QString& channelData)
{
    if (!open())
        return;
    const Item item = parseItem(channelData);
    // For a channel only the thumbnail is fetched.
    if (!item.thumbnail.isEmpty())
        send(QUrl(item.thumbnail, QUrl::TolerantMode), QString());
}

void DownloadPipeline::resumeArticles(const QStringList& articleIds)
{
    for (const QString& id : articleIds) {
        // open() is checked before each id; once it is false, the remaining ids are dropped.
        if (!open())
            return;
        if (!OfflineStore::isPlainName(id)) {
            qWarning() << "download refused for an article id that is not a plain name:" << id;
            continue;
        }
        requestParts(id, true);
    }
}

void DownloadPipeline::requestParts(const QString& articleId, bool sentenceOverTls)
{
    const QString api = hark::hosts::apiBase();
    // Only the sentence part switches host on resume; the archive and media requests always use
    // apiBase.
    const QString sentenceBase = sentenceOverTls ? hark::hosts::apiTlsBase() : api;
    // Three requests per article: the archive, the Mp3 address (answered as JSON or as a redirect)
    // and the sentence file.
    send(
        QUrl(api + QStringLiteral("/api/v4/hark/archive/") + articleId + QStringLiteral("?type=0")),
        articleId);
    send(QUrl(api + QStringLiteral("/api/v3/media/Mp3/") + articleId), articleId);
    QNetworkReply* sentence =
        send(QUrl(sentenceBase + QStringLiteral("/api/v4/hark/sentence/") + articleId), articleId);
    // Only the sentence reply's progress is connected here; media and archive progress are
    // connected when their follow-up requests are sent.
    connect(sentence, &QNetworkReply::downloadProgress, this,
            &DownloadPipeline::dealLrcDownloadProgress);
}

QNetworkReply* DownloadPipeline::send(const QUrl& url, const QString& articleId)
{
    QNetworkRequest request(url);
    // With an empty id no header is set, so storePart is never reached for that reply.
    if (!articleId.isEmpty())
        request.setRawHeader(kArticleIdHeader, articleId.toUtf8());
    hark::askForWholeAnswer(request);
    QNetworkReply* reply = m_manager->get(request);
    m_idleLimit.watch(reply);
    return reply;
}

void DownloadPipeline::downloadManager(QNetworkReply* reply)
{
    // The reply goes once this pass is over, whatever happened.
    reply->deleteLater();
    const QString url = reply->url().toString();
    // Failed replies are only logged; nothing is retried or reported to the page.
    if (reply->error() != QNetworkReply::NoError) {
        if (!url.isEmpty())
            qDebug() << "Error in" << url << ":" << reply->errorString();
        return;
    }

    const QString articleId = articleIdOf(reply);
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));

    // Read once, when something is to be kept, and kept only when the answer
    // is the whole file.
    QByteArray body;
    bool bodyRead = false;
    bool whole = false;
    // The body is read at most once, because a second readAll would return nothing. Its
    // completeness is judged once and kept for every branch below.
    auto wholeBody = [&]() -> bool {
        if (!bodyRead) {
            bodyRead = true;
            body = reply->readAll();
            const QString problem = hark::wholeAnswerProblem(reply, body.size());
            whole = problem.isEmpty();
            if (!whole)
                qWarning() << "answer not stored:" << url << problem;
        }
        return whole;
    };

    if (contentType.contains(QLatin1String("application/json"))) {
        // The answer is a JSON string: the medium's own address. A cut one
        // would lead somewhere else.
        if (url.toLower().contains(QLatin1String("mp3")) && wholeBody()) {
            QByteArray text = body;
            // The text is cut at the first NUL, and every double quote is removed, not only the
            // enclosing ones.
            const int zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            const QString address = QString::fromUtf8(text).remove(QLatin1Char('"'));
            // The media request carries the article id, so its audio or video answer is stored as
            // that article's media part.
            QNetworkReply* media = send(QUrl(address, QUrl::TolerantMode), articleId);
            connect(media, &QNetworkReply::downloadProgress, this,
                    &DownloadPipeline::dealMp3DownloadProgress);
        }
        if (url.contains(QLatin1String("sentence")) && wholeBody())
            storePart(url, body, articleId, OfflineStore::kSentenceSuffix);
    }
    if ((contentType.contains(QLatin1String("audio")) ||
         contentType.contains(QLatin1String("video"))) &&
        wholeBody())
        storePart(url, body, articleId, OfflineStore::kMediaSuffix);
    if (contentType.contains(QLatin1String("image")) && wholeBody())
        m_store.storeThumbnail(url, body);
    if (contentType.contains(QLatin1String("zip")) && wholeBody())
        storePart(url, body, articleId, OfflineStore::kArchiveSuffix);

    // Redirects are followed by hand; the location is resolved against the reply's address, so
    // relative locations work.
    if (!location.isEmpty()) {
        const QUrl target = reply->url().resolved(QUrl(location, QUrl::TolerantMode));
        if (location.contains(QLatin1String(".zip"))) {
            connect(send(target, articleId), &QNetworkReply::downloadProgress, this,
                    &DownloadPipeline::dealArchiveDownloadProgress);
        }
        if (location.contains(QLatin1String(".mp3"))) {
            connect(send(target, articleId), &QNetworkReply::downloadProgress, this,
                    &DownloadPipeline::dealMp3DownloadProgress);
        }
    }
}

void DownloadPipeline::storePart(const QString& url, const QByteArray& body,
                                 const QString& articleId, const QString& suffix)
{
    // Checked again here because the id comes from the reply's request header, not from a start
    // call.
    if (!OfflineStore::isPlainName(articleId)) {
        qWarning() << "reply for an article id that is not a plain name not stored:" << articleId
                   << url;
        return;
    }
    // A part already stored is not overwritten. Only sentence parts are enciphered before storing.
    if (!m_store.hasPart(articleId, suffix)) {
        m_store.storePart(
            articleId, suffix,
            suffix == OfflineStore::kSentenceSuffix ? StoreCipher::encipherForStore(body) : body);
    }
    // Checked after every part, even one already stored, so articleComplete can be emitted again
    // for an article that is already complete.
    if (m_store.isComplete(articleId))
        emit articleComplete(articleId);
}

void DownloadPipeline::reportProgress(qint64 received, qint64 total, const QString& kind)
{
    // Works only when called from a reply's progress signal. A direct call has no reply as sender
    // and reports nothing.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    emit progress(articleIdOf(reply), received, total, kind);
}

void DownloadPipeline::dealLrcDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    reportProgress(bytesReceived, bytesTotal, QStringLiteral("lrc"));
}

void DownloadPipeline::dealMp3DownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    reportProgress(bytesReceived, bytesTotal, QStringLiteral("mp3"));
}

void DownloadPipeline::dealArchiveDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    reportProgress(bytesReceived, bytesTotal, QStringLiteral("archive"));
}
