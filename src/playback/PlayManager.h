#pragma once

#include "MediaPlayer.h"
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
class PlayManager : public MediaPlayer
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
    QWidget* widget() override;
    // The widget as its own type, for tests and tools; null before widget().
    MpvWidget* mpvWidget() const { return widget_; }

    void setSource(const QString& address) override;
    QString source() const override { return source_; }
    void play() override;
    void pause() override;
    void setPaused(bool paused) override;
    bool isPaused() const override { return paused_; }
    double duration() override;
    double position() override;
    double currentPosition() override;
    double speed() override;
    void setSpeed(double speed) override;
    int volume() override;
    void setVolume(int volume) override;
    void setPosition(double seconds) override;
    void seek(double seconds) override;
    void setCaptionText(const QString& text) override;
    void setTranslationCaptionText(const QString& text) override;
    void setCaptionsVisible(bool visible) override;
    QLabel* captionLabel() const { return caption_; }
    QLabel* translationCaptionLabel() const { return translationCaption_; }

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
