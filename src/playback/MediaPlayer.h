#pragma once

#include "MediaStatus.h"

#include <QObject>
#include <QString>

class QWidget;

namespace VelDataBase {

// The playback surface the listening engine drives. The play manager is the
// real one (libmpv); tests drive the engine's rules through a scripted fake.
// No libmpv type appears here, so the bridge and the engine never see one.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // The surface laid over the page's video rectangle; created on first use.
    virtual QWidget* widget() = 0;

    virtual void setSource(const QString& address) = 0;
    virtual QString source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setPaused(bool paused) = 0;
    // The pause state the player last reported.
    virtual bool isPaused() const = 0;
    // Seconds, as the player reports them.
    virtual double duration() = 0;
    virtual double position() = 0;
    // The position the player is at right now, read from it (not the last
    // report); -1 while unknown.
    virtual double currentPosition() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setPosition(double seconds) = 0;
    virtual double speed() = 0;
    virtual void setSpeed(double speed) = 0;
    // 0 to 100.
    virtual int volume() = 0;
    virtual void setVolume(int volume) = 0;

    virtual void setCaptionText(const QString& text) = 0;
    virtual void setTranslationCaptionText(const QString& text) = 0;
    virtual void setCaptionsVisible(bool visible) = 0;

signals:
    void mediaStatusChanged(VelDataBase::MediaStatus status);
    // Whole seconds.
    void durationChanged(qlonglong duration);
    void positionChanged(qlonglong position);
    // The same position report in milliseconds, just before the whole-second
    // one (and, like it, not sent for the first report after a seek).
    void positionChangedMs(qint64 position);
    void percentChanged(qlonglong position);
};

} // namespace VelDataBase
