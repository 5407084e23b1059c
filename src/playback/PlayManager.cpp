/*
 * Adapts an mpv video widget to the MediaPlayer interface. Each control forwards to the widget,
 * which mpv() creates on first use, and the widget's signals come back through direct connections.
 * The two caption labels are made in the constructor and taken into the widget's layout when it is
 * built; from then on the widget owns them. Time reports become whole-second positionChanged and
 * percentChanged, a rounded millisecond report, and EndOfMedia once playback is within one second
 * of the end. seekPending_ swallows the first report after each seek.
 */
#include "PlayManager.h"

#include "CaptionText.h"
#include "MpvWidget.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace VelDataBase {

namespace {

// Builds a hidden, parentless label with wrapping white text; it stays hidden until
// setCaptionsVisible(true).
QLabel* makeCaptionLabel(Qt::Alignment alignment, int pointSize)
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color : white; }"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->hide();
    return label;
}

} // namespace

PlayManager::PlayManager() : MediaPlayer(nullptr)
{
    // The same type is registered under three spellings, so signal and slot signatures written
    // with any of them name one registered type.
    qRegisterMetaType<VelDataBase::MediaStatus>("VelDataBase::MediaStatus");
    qRegisterMetaType<VelDataBase::MediaStatus>("VelDataBase::PlayManager::MediaStatus");
    qRegisterMetaType<VelDataBase::MediaStatus>("PlayManager::MediaStatus");
    // The labels exist from the start so caption text set before the video
    // surface is created is not lost; the widget adopts them.
    caption_ = makeCaptionLabel(Qt::AlignHCenter, 25);
    translationCaption_ = makeCaptionLabel(Qt::AlignCenter, 23);
}

PlayManager::~PlayManager()
{
    if (widget_) {
        delete widget_; // the labels are its children
    } else {
        // Before widget() has run, the labels have no parent, so they are deleted here.
        delete caption_;
        delete translationCaption_;
    }
}

QWidget* PlayManager::widget()
{
    if (widget_)
        return widget_;
    widget_ = new MpvWidget(nullptr, QStringLiteral("mpv"));
    widget_->setCursorHideDelay(0);
    widget_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    // The stretch pushes both captions to the bottom of the picture, with the caption above the
    // translation and 10 pixels below them; adding them to the layout makes them children of the
    // widget.
    auto* layout = new QVBoxLayout(widget_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(caption_);
    layout->addWidget(translationCaption_);
    layout->addSpacing(10);

    // Direct connections run the handlers inside the widget's emit, so seekPending_ is checked and
    // cleared in step with the reports.
    connect(widget_, &MpvWidget::rawMpvEvent, this, &PlayManager::onRawMpvEvent,
            Qt::DirectConnection);
    connect(widget_, &MpvWidget::pausedChanged, this, &PlayManager::onPausedChanged,
            Qt::DirectConnection);
    // Whole seconds, truncated toward zero.
    connect(
        widget_, &MpvWidget::playLengthChanged, this,
        [this](double length) { onDurationChanged(qlonglong(length)); }, Qt::DirectConnection);
    // Example: a report of 12.3456 s gives positionChangedMs(12346) and onPositionChanged(12). The
    // flag must be read here, before onPositionChanged clears it.
    connect(
        widget_, &MpvWidget::playTimeChanged, this,
        [this](double time) {
            // The report that belongs to a seek is stale in both units.
            if (!seekPending_)
                emit positionChangedMs(qint64(std::llround(time * 1000)));
            onPositionChanged(qlonglong(time));
        },
        Qt::DirectConnection);
    return widget_;
}

MpvWidget* PlayManager::mpv()
{
    widget();
    return widget_;
}

void PlayManager::setSource(const QString& address)
{
    source_ = address;
    const QUrl url(address);
    mpv()->loadFile(url.isLocalFile() ? url.toLocalFile() : address);
}

void PlayManager::play()
{
    mpv()->setPaused(false);
}

void PlayManager::pause()
{
    mpv()->setPaused(true);
}

void PlayManager::setPaused(bool paused)
{
    mpv()->setPaused(paused);
}

double PlayManager::duration()
{
    return mpv()->playLength();
}

double PlayManager::position()
{
    return mpv()->playTime();
}

double PlayManager::currentPosition()
{
    return mpv()->currentPlayTime();
}

double PlayManager::speed()
{
    return mpv()->speed();
}

void PlayManager::setSpeed(double speed)
{
    mpv()->setSpeed(speed);
}

int PlayManager::volume()
{
    return int(mpv()->volume());
}

void PlayManager::setVolume(int volume)
{
    mpv()->setVolume(qint64(volume));
}

void PlayManager::setPosition(double seconds)
{
    if (seconds < 0)
        return;
    seek(seconds);
}

void PlayManager::seek(double seconds)
{
    seekPending_ = true;
    // Targets are clamped to one second before the end, the point where onPositionChanged reports
    // EndOfMedia; with a 120 s medium, seek(130) goes to 119 s.
    const double last = duration() - 1;
    if (seconds >= last)
        seconds = last;
    mpv()->setTimePos(seconds);
}

void PlayManager::setCaptionText(const QString& text)
{
    caption_->setText(hark::captionText(text));
}

void PlayManager::setTranslationCaptionText(const QString& text)
{
    translationCaption_->setText(hark::translationCaptionText(text));
}

void PlayManager::setCaptionsVisible(bool visible)
{
    caption_->setVisible(visible);
    translationCaption_->setVisible(visible);
}

void PlayManager::onRawMpvEvent(int eventLevel)
{
    if (eventLevel == MPV_EVENT_START_FILE) {
        emit mediaStatusChanged(LoadingMedia);
        emit mediaStatusChanged(LoadedMedia);
    } else if (eventLevel == MPV_EVENT_FILE_LOADED) {
        emit mediaStatusChanged(LoadedMedia);
    }
}

void PlayManager::onPausedChanged(bool paused)
{
    paused_ = paused;
}

void PlayManager::onDurationChanged(qlonglong duration)
{
    if (duration >= 0)
        emit durationChanged(duration);
}

void PlayManager::onPositionChanged(qlonglong position)
{
    if (seekPending_) {
        seekPending_ = false; // the report that belongs to the seek
        return;
    }
    emit positionChanged(position);
    const double length = duration();
    // Before the duration is known the ratio means nothing (and 0/0 would
    // not fit an integer): report 0 then.
    emit percentChanged(length > 0 ? qlonglong(std::floor(double(position) / length * 100.0)) : 0);
    // The end is judged on the current fractional play time, not on the truncated position.
    if (length - mpv()->playTime() <= 1.0 && length > 0) {
        pause();
        emit mediaStatusChanged(EndOfMedia);
    }
}

} // namespace VelDataBase
