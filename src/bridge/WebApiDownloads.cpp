// Bridge: article and channel downloads, the offline store and export. The
// work is done by the content classes; these slots hand it over and turn
// their results into script calls.
#include "WebApi.h"

#include "ScriptCall.h"
#include "content/DeletedArticleList.h"
#include "content/DownloadPipeline.h"
#include "content/MediaExport.h"
#include "content/OfflineStore.h"

#include <QFileDialog>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWebFrame>

namespace {

// One per process, on the data page's request layer.
QPointer<DownloadPipeline> g_downloads;
// Articles deleted during this run, for the start page's history.
DeletedArticleList g_deletedArticles;

// UTF-8 bytes turned into base64, whose characters (letters, digits, "+", "/", "=") include no
// quote or backslash, so the result can sit inside a '%1' of a script call without escaping.
QString base64Of(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The JSON string's quotes go: the first and the last character.
QString withoutOuterCharacters(const QString& data)
{
    // Drops the first and the last character whatever they are: "\"abc\"" gives abc. Inner quotes
    // stay as they are.
    return data.mid(1, data.size() - 2);
}

} // namespace

void WebApi::attachDownloads(QNetworkAccessManager* manager)
{
    // Replaces any earlier pipeline. The QPointer reads null once the pipeline went with its
    // parent manager, and deleting null does nothing.
    delete g_downloads;
    // The manager is also the parent, so the pipeline is destroyed with it. The slots below check
    // g_downloads for null for that case.
    g_downloads = new DownloadPipeline(manager, OfflineStore(), manager);
    // The gate is a function, so WebApi::mainPageReady() is read each time the pipeline asks, not
    // once here.
    g_downloads->setGate([] { return WebApi::mainPageReady(); });
    // Progress and completion come back here and are turned into script calls on the main page and
    // the data page.
    connect(g_downloads.data(), &DownloadPipeline::progress, this, &WebApi::reportDownloadProgress);
    connect(g_downloads.data(), &DownloadPipeline::articleComplete, this,
            &WebApi::downloadFinished);
}

void WebApi::reportDownloadProgress(const QString& articleId, qint64 received, qint64 total,
                                    const QString& kind)
{
    // The arguments fill %1 to %4 in this order: received, total, kind, article id. The guard
    // makes calls that come before the page defines downloadProgress do nothing.
    hark::script::call(mainFrame(),
                       QStringLiteral("if(window.downloadData && downloadData.downloadProgress)"
                                      "{downloadData.downloadProgress('%1', '%2', '%3', '%4');}"),
                       {QString::number(received), QString::number(total), kind, articleId});
}

void WebApi::setDownloadingList(const QVariantMap& articleList)
{
    // Only the map's keys are used, as article ids. Resumed articles fetch their sentence part
    // from the TLS host.
    if (g_downloads)
        g_downloads->resumeArticles(articleList.keys());
}

void WebApi::downloadArticle(const QString& articleData)
{
    // Without a pipeline nothing is downloaded, but the article's data is still written to the
    // data page's database below.
    if (g_downloads)
        g_downloads->startArticle(articleData);
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.insertArticleData('%1');"),
                       {base64Of(articleData)});
}

void WebApi::downloadChannel(const QString& channelData)
{
    if (g_downloads)
        g_downloads->startChannel(channelData);
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.insertChannelData('%1');"),
                       {base64Of(channelData)});
}

void WebApi::updateArticleData(const QString& articleId, const QString& articleData)
{
    // The id goes into the script as it is; only the article data is base64-encoded.
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.updateArticleData('%1', '%2');"),
                       {articleId, base64Of(articleData)});
}

void WebApi::downloadFinished(const QString& articleId)
{
    // The main page hears of it only when it has downloadData; the data page always records the
    // new download state.
    hark::script::call(
        mainFrame(),
        QStringLiteral("if(window.downloadData){downloadData.downloadFinished('%1');}"),
        {articleId});
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.setDownloadState('%1');"),
                       {articleId});
}

void WebApi::setDownloadChannel(const QString& data)
{
    // The data arrives as a JSON string, and its enclosing quotes are removed so that the text
    // fits between the script's own quotes.
    hark::script::call(
        mainFrame(),
        QStringLiteral("if(window.downloadData){downloadData.appendData('channelData', '%1');}"),
        {withoutOuterCharacters(data)});
}

void WebApi::setDownloadArticle(const QString& data, const QString& downloadState)
{
    hark::script::call(mainFrame(),
                       QStringLiteral("if(window.downloadData){downloadData.appendData("
                                      "'articleData', '%1', '%2');}"),
                       {withoutOuterCharacters(data), downloadState});
}

void WebApi::deleteChannelData(const QString& channelId)
{
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.deleteChannelData('%1');"),
                       {channelId});
}

void WebApi::setDeleteArticleId(const QString& articleId)
{
    // Kept only in memory for this run; see historyLoaded.
    g_deletedArticles.add(articleId);
}

void WebApi::historyLoaded()
{
    // With no deletions the history page gets no call at all.
    if (g_deletedArticles.isEmpty())
        return;
    // The list goes as one "a,b,c" string.
    hark::script::call(mainFrame(), QStringLiteral("historyChannel.setDeletedArticleId('%1');"),
                       {g_deletedArticles.text()});
}

void WebApi::delDownloadArticleId(const QString& articleId)
{
    g_deletedArticles.remove(articleId);
}

void WebApi::getDataFinished(const QString& type)
{
    hark::script::call(
        mainFrame(), QStringLiteral("if(window.downloadData){downloadData.getDataFinished('%1');}"),
        {type});
}

void WebApi::deleteArticleData(const QString& articleId, const QString& channelId)
{
    // The database entry goes first, then the files on disk for the same article.
    hark::script::call(dataFrame(), QStringLiteral("ListenDb.deleteArticleData('%1', '%2');"),
                       {articleId, channelId});
    deleteDiskArticleData(articleId);
}

void WebApi::deleteDiskArticleData(const QString& articleId)
{
    OfflineStore().deleteDiskArticleData(articleId);
}

QString WebApi::getFileContent(const QString& articleId, const QString& fileType)
{
    return OfflineStore().getFileContent(articleId, fileType);
}

void WebApi::saveExportFile(const QString& srouce, const QString& fileName)
{
    // The dialog has no parent window, as the export is not tied to a page.
    MediaExport exporter([](const QString& title, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(nullptr, title, suggested, filter);
    });
    // A cancelled dialog shows nothing; only an export or a failure tells the user.
    switch (exporter.exportFile(srouce, fileName)) {
    case MediaExport::Exported:
        showInfo(MediaExport::successMessage());
        break;
    case MediaExport::Failed:
        showInfo(MediaExport::failureMessage());
        break;
    case MediaExport::Cancelled:
        break;
    }
}
