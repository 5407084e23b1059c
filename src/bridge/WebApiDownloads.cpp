// Bridge: article and channel downloads, the offline store and export.
#include "WebApi.h"

#include <QNetworkReply>

void WebApi::setDownloadingList(const QVariantMap&)
{
    unavailable("setDownloadingList");
}

void WebApi::downloadArticle(const QString&)
{
    unavailable("downloadArticle");
}

void WebApi::downloadChannel(const QString&)
{
    unavailable("downloadChannel");
}

void WebApi::updateArticleData(const QString&, const QString&)
{
    unavailable("updateArticleData");
}

void WebApi::downloadFinished(const QString&)
{
    unavailable("downloadFinished");
}

void WebApi::setDownloadChannel(const QString&)
{
    unavailable("setDownloadChannel");
}

void WebApi::setDownloadArticle(const QString&, const QString&)
{
    unavailable("setDownloadArticle");
}

void WebApi::deleteChannelData(const QString&)
{
    unavailable("deleteChannelData");
}

void WebApi::setDeleteArticleId(const QString&)
{
    unavailable("setDeleteArticleId");
}

void WebApi::historyLoaded()
{
    unavailable("historyLoaded");
}

void WebApi::delDownloadArticleId(const QString&)
{
    unavailable("delDownloadArticleId");
}

void WebApi::getDataFinished(const QString&)
{
    unavailable("getDataFinished");
}

void WebApi::deleteArticleData(const QString&)
{
    unavailable("deleteArticleData");
}

void WebApi::deleteDiskArticleData(const QString&)
{
    unavailable("deleteDiskArticleData");
}

QString WebApi::getFileContent(const QString&)
{
    unavailable("getFileContent");
    return QStringLiteral("error");
}

void WebApi::saveExportFile(const QString&, const QString&)
{
    unavailable("saveExportFile");
}

void WebApi::downloadManager(QNetworkReply*)
{
    // Every reply of the data page's manager passes here, the page's own
    // loads included: those belong to the page and are left alone.
}

void WebApi::dealLrcDownloadProgress(qint64, qint64) {}

void WebApi::dealMp3DownloadProgress(qint64, qint64) {}

void WebApi::dealArchiveDownloadProgress(qint64, qint64) {}
