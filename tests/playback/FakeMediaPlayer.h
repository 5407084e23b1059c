#pragma once

#include "playback/MediaPlayer.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <memory>

namespace hark::test {

// A scripted player: records what is asked of it ("seek 4", "paused 0", ...)
// and reports what the test sets. Its surface is a plain widget (no GL).
class FakeMediaPlayer : public VelDataBase::MediaPlayer
{
    Q_OBJECT
public:
    QStringList log;
    double durationSeconds = 10;
    double positionSeconds = 0;
    double speedFactor = 1.0;
    int volumeLevel = 100;
    bool paused = true;
    QString sourceAddress;

    QWidget* widget() override
    {
        if (!surface)
            surface = std::make_unique<QWidget>();
        return surface.get();
    }
    void setSource(const QString& address) override
    {
        sourceAddress = address;
        log << QStringLiteral("source ") + address;
    }
    QString source() const override { return sourceAddress; }
    void play() override { setPaused(false); }
    void pause() override { setPaused(true); }
    void setPaused(bool yes) override
    {
        if (yes && clock.isValid() && !paused)
            pausedAtMs = truePositionMs();
        paused = yes;
        log << QStringLiteral("paused %1").arg(yes ? 1 : 0);
    }
    bool isPaused() const override { return paused; }
    double duration() override { return durationSeconds; }
    double position() override { return currentPosition(); }
    double currentPosition() override
    {
        if (!clock.isValid())
            return positionSeconds;
        // As a real player: the position moves only when a chunk is written.
        const double playedMs = clock.elapsed() * speedFactor;
        const double stepMs = clockStepMs * speedFactor;
        return (clockStartMs + std::floor(playedMs / stepMs) * stepMs) / 1000;
    }
    // Plays from startMs on the wall clock, the reading moving every stepMs.
    void startClock(double startMs, int stepMs)
    {
        clockStartMs = startMs;
        clockStepMs = stepMs;
        paused = false;
        clock.start();
    }
    // Where the medium truly is: between the steps of the reading.
    double truePositionMs() const { return clockStartMs + clock.elapsed() * speedFactor; }
    void seek(double seconds) override
    {
        positionSeconds = seconds;
        log << QStringLiteral("seek %1").arg(seconds);
    }
    void setPosition(double seconds) override
    {
        if (seconds >= 0)
            seek(seconds);
    }
    double speed() override { return speedFactor; }
    void setSpeed(double speed) override { speedFactor = speed; }
    int volume() override { return volumeLevel; }
    void setVolume(int volume) override
    {
        volumeLevel = volume;
        log << QStringLiteral("volume %1").arg(volume);
    }
    void setCaptionText(const QString&) override {}
    void setTranslationCaptionText(const QString&) override {}
    void setCaptionsVisible(bool visible) override { captionsVisible = visible; }

    bool captionsVisible = false;
    QElapsedTimer clock;
    double clockStartMs = 0;
    int clockStepMs = 60;
    double pausedAtMs = -1;
    std::unique_ptr<QWidget> surface;
};

} // namespace hark::test
