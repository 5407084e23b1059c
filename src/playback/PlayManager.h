#pragma once

#include "MediaStatus.h"

#include <QObject>
#include <QString>

class MpvWidget;
class QLabel;
class QWidget;

namespace VelDataBase {

// The playback façade the bridge uses: owns the video widget, reports whole
// seconds, the media status and the end of the medium (one second before the
// duration), and carries the two caption labels shown over the picture.
class PlayManager : public QObject
{
    Q_OBJECT
public:
    using MediaStatus = VelDataBase::MediaStatus;
    static constexpr MediaStatus LoadingMedia = MediaStatus::LoadingMedia;
    static constexpr MediaStatus LoadedMedia = MediaStatus::LoadedMedia;
    static constexpr MediaStatus BufferingMedia = MediaStatus::BufferingMedia;
    static constexpr MediaStatus BufferedMedia = MediaStatus::BufferedMedia;
    static constexpr MediaStatus EndOfMedia = MediaStatus::EndOfMedia;

    PlayManager();
    ~PlayManager() override;

    // Creates the video widget (and the player) on the first call.
    QWidget* widget();
    // The widget as its own type, for tests and tools; null before widget().
    MpvWidget* mpvWidget() const { return widget_; }

    void setSource(const QString& address);
    QString source() const { return source_; }
    void play();
    void pause();
    void setPaused(bool paused);
    double duration();
    double position();
    double speed();
    void setSpeed(double speed);
    int volume();
    void setVolume(int volume);
    void setPosition(double seconds);
    void seek(double seconds);
    void setCaptionText(const QString& text);
    void setTranslationCaptionText(const QString& text);
    void setCaptionsVisible(bool visible);
    QLabel* captionLabel() const { return caption_; }
    QLabel* translationCaptionLabel() const { return translationCaption_; }

signals:
    void mediaStatusChanged(VelDataBase::PlayManager::MediaStatus status);
    void durationChanged(qlonglong duration);
    void positionChanged(qlonglong position);
    void percentChanged(qlonglong position);

private slots:
    void onRawMpvEvent(int eventLevel);
    void onPausedChanged(bool paused);
    void onDurationChanged(qlonglong duration);
    void onPositionChanged(qlonglong position);

private:
    MpvWidget* mpv();

    MpvWidget* widget_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* translationCaption_ = nullptr;
    QString source_;
    bool paused_ = false;
    bool seekPending_ = false;
};

} // namespace VelDataBase
