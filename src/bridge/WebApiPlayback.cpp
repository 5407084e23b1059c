// Bridge: playback, listening modes and the video frame. The page calls
// arrive here; the player side is wired in with the listening engine.
#include "WebApi.h"

#include "ScriptCall.h"
#include "settings/SettingsKeys.h"

void WebApi::initPlay(const QString&, const QString&, const QList<int>&, const QString&)
{
    unavailable("initPlay");
}

void WebApi::initPlay(const QString& src, const QString& type, const QList<int>& startTime)
{
    initPlay(src, type, startTime, QString());
}

void WebApi::setFmId(const QString&)
{
    unavailable("setFmId");
}

void WebApi::setState(const QString&, const QString&)
{
    unavailable("setState");
}

void WebApi::cancelPlay()
{
    unavailable("cancelPlay");
}

void WebApi::positionChanged(qlonglong) {}

void WebApi::play(qlonglong)
{
    unavailable("play");
}

void WebApi::pause()
{
    unavailable("pause");
}

void WebApi::setClickState(const QString&)
{
    unavailable("setClickState");
}

void WebApi::setVolume(int)
{
    unavailable("setVolume");
}

void WebApi::setLoadPositionState(const QString&)
{
    unavailable("setLoadPositionState");
}

void WebApi::loadPosition(int)
{
    unavailable("loadPosition");
}

void WebApi::setDictationIndex(int)
{
    unavailable("setDictationIndex");
}

void WebApi::setFillwordIndex(int)
{
    unavailable("setFillwordIndex");
}

void WebApi::fillwordSuccessAction()
{
    unavailable("fillwordSuccessAction");
}

void WebApi::setPlayIndex(int)
{
    unavailable("setPlayIndex");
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
    hark::script::call(mainFrame(), QStringLiteral("media.nextSentence();"));
}

void WebApi::jumpToPreviousSentence()
{
    hark::script::call(mainFrame(), QStringLiteral("media.previousSentence();"));
}

void WebApi::durationChanged(qlonglong) {}

void WebApi::mediaStatusChanged(VelDataBase::MediaStatus) {}

void WebApi::raiseVideoFrame()
{
    unavailable("raiseVideoFrame");
}

void WebApi::lowerVideoFrame()
{
    unavailable("lowerVideoFrame");
}

void WebApi::setVideoFullscreen(const QString&)
{
    unavailable("setVideoFullscreen");
}

void WebApi::exitVideoFullscreen()
{
    unavailable("exitVideoFullscreen");
}
