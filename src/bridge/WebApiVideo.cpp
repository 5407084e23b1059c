// Bridge: the video surface over the page's video rectangle, and video full
// screen.
#include "WebApi.h"

#include "BridgeHost.h"
#include "ScriptCall.h"
#include "playback/MediaPlayer.h"

#include <QWindow>

void WebApi::updateVideoFrame()
{
    if (!m_videoMode || !m_playManager)
        return;
    QWidget* surface = m_playManager->widget();
    if (!surface->isVisible())
        return;
    QWidget* window = m_host ? m_host->hostWindow() : nullptr;
    if (window && window->isFullScreen()) {
        surface->setGeometry(0, 0, window->width(), window->height());
        return;
    }
    const QStringList parts =
        hark::script::call(mainFrame(), QStringLiteral("media.showVideoFrame();"))
            .toString()
            .split(QLatin1Char(','));
    if (parts.size() != 4)
        return;
    // One pixel to the right, then to the left, on alternate placements, so a
    // placement with an unchanged rectangle still moves the surface.
    m_placementNudge = m_placementNudge == 1 ? -1 : 1;
    const int x = int(parts.at(0).toDouble()) + m_placementNudge;
    const int y = int(parts.at(1).toDouble());
    const int width = int(parts.at(2).toDouble());
    const int height = int(parts.at(3).toDouble());
    surface->setGeometry(x, y, width, height);
}

void WebApi::raiseVideoFrame()
{
    if (m_playManager)
        m_playManager->widget()->raise();
}

void WebApi::lowerVideoFrame()
{
    if (m_playManager)
        m_playManager->widget()->lower();
}

void WebApi::setVideoFullscreen(const QString&)
{
    // Without a player there is no video to show full screen.
    QWidget* window = m_host ? m_host->hostWindow() : nullptr;
    if (!m_playManager || !window)
        return;
    if (window->isFullScreen()) {
        exitVideoFullscreen();
    } else {
        if (QWindow* handle = window->windowHandle())
            handle->setScreen(handle->screen());
        window->showFullScreen();
        m_host->setMenuBarVisible(false);
        m_playManager->setCaptionsVisible(true);
    }
    updateVideoFrame();
}

void WebApi::exitVideoFullscreen()
{
    // Also without a player: the window must never stay stuck in full screen.
    if (QWidget* window = m_host ? m_host->hostWindow() : nullptr) {
        window->showNormal();
        m_host->setMenuBarVisible(true);
    }
    if (m_playManager)
        m_playManager->setCaptionsVisible(false);
}
