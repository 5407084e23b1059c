// Bridge: switching the main view between the start page and a local article.
#include "WebApi.h"

#include "ScriptCall.h"
#include "base/AppPaths.h"
#include "playback/MediaPlayer.h"
#include "settings/DataFolder.h"

#include <QUrl>
#include <QWebView>
#include <QWidget>

void WebApi::gotoOnline()
{
    if (m_paragraph)
        m_paragraph->hide();
    m_pageMode = QStringLiteral("online");
    setMainPageReady(false);
    if (m_view)
        m_view->load(QUrl(hark::startPageUrl(), QUrl::TolerantMode));
}

void WebApi::gotoLocal(const QString& channelId, const QString& articleId)
{
    m_pageMode = QStringLiteral("local");
    setMainPageReady(false);
    // The ids go into the address as the page gives them.
    const QString url = hark::localPageUrl(QStringLiteral("local.html?lang=fr")) +
                        QStringLiteral("&channelId=") + channelId + QStringLiteral("&articleId=") +
                        articleId;
    if (m_view)
        m_view->load(QUrl(url, QUrl::TolerantMode));
}

void WebApi::getZipDir()
{
    QString folder = hark::dataFolder();
    folder.chop(1);
    hark::script::call(mainFrame(), QStringLiteral("setZipDir('%1');"), {folder});
}

void WebApi::resetMedia()
{
    // Only the video surface goes; the medium and the player stay as they are.
    if (m_playManager)
        m_playManager->widget()->hide();
}
