// Bridge: opening an article and the listening modes. The rules live in the
// listening engine; these slots hand the page's calls and the player's
// reports to it.
#include "WebApi.h"

#include "BridgeHost.h"
#include "ScriptCall.h"
#include "content/HttpManager.h"
#include "content/RequestSigning.h"
#include "playback/ListeningEngine.h"
#include "playback/MediaPlayer.h"
#include "playback/MediaSource.h"
#include "playback/PlayManager.h"
#include "playback/VideoEventFilter.h"
#include "settings/DictationGap.h"
#include "settings/SettingsKeys.h"

#include <QApplication>
#include <QLayout>

namespace {

// A function-local static, made on first use, that outlives every WebApi. An empty factory means
// the default player.
WebApi::MediaPlayerFactory& playerFactory()
{
    static WebApi::MediaPlayerFactory factory;
    return factory;
}

} // namespace

void WebApi::setMediaPlayerFactory(MediaPlayerFactory factory)
{
    // Replacing it affects only players created afterwards; a WebApi that already has
    // m_playManager keeps it.
    playerFactory() = std::move(factory);
}

void WebApi::createMediaPlayer()
{
    // A set factory takes precedence; otherwise a PlayManager is made.
    m_playManager = playerFactory() ? playerFactory()() : new VelDataBase::PlayManager();
    // The second item of the central layout, over the page.
    QWidget* surface = m_playManager->widget();
    if (m_host)
        m_host->addVideoWidget(surface);

    m_videoEventFilter = new VideoEventFilter(m_playManager);
    // Installed on the whole application, so its key and mouse handling reaches this player from
    // any window.
    qApp->installEventFilter(m_videoEventFilter);
    connect(m_videoEventFilter, &VideoEventFilter::leaveFullScreenRequested, this,
            &WebApi::exitVideoFullscreen);
    connect(m_videoEventFilter, &VideoEventFilter::nextSentenceRequested, this,
            &WebApi::jumpToNextSentence);
    connect(m_videoEventFilter, &VideoEventFilter::previousSentenceRequested, this,
            &WebApi::jumpToPreviousSentence);
    connect(m_videoEventFilter, &VideoEventFilter::playStateToggleRequested, this,
            [this](const QString& state) { paraSetState(QStringLiteral("play"), state); });

    // The engine must have the player before the position signals below are connected to it.
    m_engine->setPlayer(m_playManager);
    // Sentence boundaries are decided to the millisecond; the page still
    // gets the whole-second reports.
    m_engine->setPreciseBoundaries(true);
    // Millisecond positions go straight to the engine; whole-second positions pass through
    // positionChanged, which first refreshes the repeat target.
    connect(m_playManager, &VelDataBase::MediaPlayer::positionChangedMs, m_engine,
            &hark::ListeningEngine::positionChangedMs);
    connect(m_playManager, &VelDataBase::MediaPlayer::positionChanged, this,
            &WebApi::positionChanged);
    connect(m_playManager, &VelDataBase::MediaPlayer::durationChanged, this,
            &WebApi::durationChanged);
    connect(m_playManager, &VelDataBase::MediaPlayer::mediaStatusChanged, this,
            &WebApi::mediaStatusChanged);
}

void WebApi::initPlay(const QString& src, const QString& type, const QList<int>& startTime,
                      const QString& mediaType)
{
    // The engine is reset for the new article before any player exists, so a first call creates
    // the player only afterwards.
    m_engine->startArticle(startTime);
    m_engine->setDictationGapMs(hark::dictationGapMs());
    // Each call gets a new number; an online answer is applied only if the number is still the
    // current one.
    const quint64 serial = ++m_articleSerial;
    if (!m_playManager)
        createMediaPlayer();

    QWidget* surface = m_playManager->widget();
    // Audio hides both the page's video frame and the surface; video shows the surface and places
    // it over the page's rectangle.
    if (!hark::isVideoMedium(src, mediaType)) {
        m_videoMode = false;
        hark::script::call(mainFrame(), QStringLiteral("media.hideVideoFrame();"));
        surface->hide();
    } else {
        m_videoMode = true;
        surface->show();
        updateVideoFrame();
        // The central layout places it again on its next pass.
        if (surface->parentWidget() && surface->parentWidget()->layout())
            surface->parentWidget()->layout()->invalidate();
    }

    // Online sources are resolved through HttpManager before use, local ones are mapped to a file
    // path; any other type sets no source.
    if (type == QLatin1String("online")) {
        QPointer<VelDataBase::MediaPlayer> player = m_playManager;
        QPointer<WebApi> self = this;
        HttpManager::instance()->resolveRedirect(
            src, [player, self, serial](bool, const QString& target) {
                // An answer that arrives after another article was opened
                // must not replace that article's medium.
                if (player && self && self->m_articleSerial == serial)
                    player->setSource(target);
            });
    } else if (type == QLatin1String("local")) {
        m_playManager->setSource(hark::localMediaPath(src));
    }
}

void WebApi::initPlay(const QString& src, const QString& type, const QList<int>& startTime)
{
    // The same as the four-argument form with an empty media type.
    initPlay(src, type, startTime, QString());
}

void WebApi::setFmId(const QString& fmArticleId)
{
    // Plays a signed address for the id as an online medium, with no start times.
    initPlay(hark::signing::buildSignedMediaUrl(fmArticleId), QStringLiteral("online"),
             QList<int>(), QString());
}

void WebApi::cancelPlay()
{
    if (!m_playManager)
        return;
    // Pauses and hides the surface but keeps the source.
    m_playManager->pause();
    m_playManager->widget()->hide();
}

void WebApi::durationChanged(qlonglong duration)
{
    m_engine->setDuration(duration);
}

void WebApi::mediaStatusChanged(VelDataBase::MediaStatus mediaStatus)
{
    // The preference may have changed in the dialog since the last report.
    m_engine->setRepeatTarget(preferenceValues().playRepeatTimes);
    m_engine->mediaStatusChanged(mediaStatus);
}

void WebApi::positionChanged(qlonglong position)
{
    // Refreshed on every report, so a repeat count changed in the preferences applies at once.
    m_engine->setRepeatTarget(preferenceValues().playRepeatTimes);
    m_engine->positionChanged(position);
}

void WebApi::play(qlonglong position)
{
    m_engine->play(position);
}

void WebApi::pause()
{
    m_engine->pause();
}

void WebApi::setState(const QString& stateName, const QString& state)
{
    // A gap chosen in the preferences meanwhile applies from here on.
    m_engine->setDictationGapMs(hark::dictationGapMs());
    m_engine->setState(stateName, state);
}

void WebApi::setClickState(const QString& state)
{
    m_engine->setClickState(state);
}

void WebApi::setVolume(int volume)
{
    // The volume is stored and written to the data page even before a player exists.
    if (m_playManager)
        m_playManager->setVolume(volume);
    m_volume = volume;
    hark::script::call(dataFrame(), QStringLiteral("setData('volume', '%1');"),
                       {QString::number(volume)});
}

void WebApi::setLoadPositionState(const QString& loadPositionState)
{
    m_engine->setLoadPositionState(loadPositionState);
}

void WebApi::loadPosition(int position)
{
    m_engine->loadPosition(position);
}

void WebApi::setDictationIndex(int index)
{
    m_engine->setDictationIndex(index);
}

void WebApi::setFillwordIndex(int index)
{
    m_engine->setFillwordIndex(index);
}

void WebApi::fillwordSuccessAction()
{
    // As in positionChanged, the latest repeat count is set before the action runs.
    m_engine->setRepeatTarget(preferenceValues().playRepeatTimes);
    m_engine->fillwordSuccessAction();
}

void WebApi::setPlayIndex(int index)
{
    m_engine->setPlayIndex(index);
}

void WebApi::setTranslationState(const QString& translationState)
{
    // Kept, stored and shown in the preferences dialog; the next page
    // announcement pushes it rather than an older copy.
    if (m_preferences)
        m_preferences->setValue(hark::keys::TranslationState, translationState);
}

void WebApi::jumpToNextSentence()
{
    // The page moves to the sentence; the player follows through the page's own calls.
    hark::script::call(mainFrame(), QStringLiteral("media.nextSentence();"));
}

void WebApi::jumpToPreviousSentence()
{
    hark::script::call(mainFrame(), QStringLiteral("media.previousSentence();"));
}
