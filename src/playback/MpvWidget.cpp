/*
 * Implements the video widget. The constructor starts a worker thread, moves an MpvController onto
 * it, and there creates the player, observes properties and installs the on_unload hook, all
 * through calls that block until the worker answers. Requests that need no reply go out as queued
 * ctrl* signals, while reads go through runBlocking and wait. Property changes, log lines, client
 * messages and events come back queued onto the GUI thread, where they become typed signals and
 * widget state. Rendering goes through libmpv's render API: initializeGL creates the render
 * context, paintGL draws video or hands off to the logo, and teardown frees the render context
 * before the GL context or the handle go away.
 */
#include "MpvWidget.h"

#include "LogoDrawer.h"
#include "MpvController.h"

#include <QDebug>
#include <QDir>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QThread>
#include <QTimer>
#include <exception>
#include <stdexcept>

AudioDevice::AudioDevice(const QVariantMap& entry)
{
    // Example: name "pulse/speakers" with description "Speakers" gives displayName "[pulse]
    // Speakers"; a missing name becomes "null", a missing description "-", and a name without '/'
    // keeps the whole name inside the brackets.
    deviceName = entry.value(QStringLiteral("name"), QStringLiteral("null")).toString();
    displayName = QStringLiteral("[%1] %2").arg(
        deviceName.section(QLatin1Char('/'), 0, 0),
        entry.value(QStringLiteral("description"), QStringLiteral("-")).toString());
}

namespace {

// Runs fn on the controller's thread and waits; an exception thrown there is
// thrown again here, on the caller's thread, instead of ending the process.
template <typename Fn> auto runBlocking(MpvController* ctrl, Fn fn) -> decltype(fn())
{
    // error is written on the controller's thread and read only after the blocking call has
    // returned, so no lock is needed. The caller must not be on the controller's own thread, where
    // a blocking queued call deadlocks.
    std::exception_ptr error;
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            ctrl,
            [&] {
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    } else {
        // R must be default-constructible; if fn throws, result keeps this default but is never
        // returned.
        R result{};
        QMetaObject::invokeMethod(
            ctrl,
            [&] {
                try {
                    result = fn();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}

} // namespace

MpvWidget::MpvWidget(QWidget* parent, const QString& clientName) : QOpenGLWidget(parent)
{
    qRegisterMetaType<AudioDevice>("AudioDevice");
    qRegisterMetaType<QList<AudioDevice>>("QList<AudioDevice>");
    MpvController::registerMetaTypes();

    // The thread has no parent; the destructor or the failure path below deletes it by hand.
    workerThread_ = new QThread;
    workerThread_->setObjectName(QStringLiteral("mpv-controller"));
    workerThread_->start();
    // No parent, because an object with a parent cannot be moved to another thread.
    ctrl_ = new MpvController(nullptr);
    ctrl_->moveToThread(workerThread_);

    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    // A one-second default before the cursor is hidden; loadFile applies the current interval
    // again.
    hideTimer_->setInterval(1000);

    // Queued explicitly so these slots always run on the worker thread, whichever thread emits the
    // signals.
    connect(this, &MpvWidget::ctrlCommand, ctrl_, &MpvController::command, Qt::QueuedConnection);
    connect(this, &MpvWidget::ctrlSetOptionVariant, ctrl_, &MpvController::setOptionVariant,
            Qt::QueuedConnection);
    connect(this, &MpvWidget::ctrlSetPropertyVariant, ctrl_, &MpvController::setPropertyVariant,
            Qt::QueuedConnection);
    // With the default AutoConnection, an emit from the GUI thread is still queued, because the
    // controller lives on the worker thread.
    connect(this, &MpvWidget::ctrlSetLogLevel, ctrl_, &MpvController::setLogLevel);
    connect(
        ctrl_, &MpvController::mpvPropertyChanged, this,
        [this](const QString& name, const QVariant& v, uint64_t) {
            // The lambda drops the third argument, which ctrl_mpvPropertyChanged does not take.
            ctrl_mpvPropertyChanged(name, v);
        },
        Qt::QueuedConnection);
    connect(ctrl_, &MpvController::logMessage, this, &MpvWidget::ctrl_logMessage,
            Qt::QueuedConnection);
    connect(ctrl_, &MpvController::clientMessage, this, &MpvWidget::ctrl_clientMessage,
            Qt::QueuedConnection);
    connect(ctrl_, &MpvController::unhandledMpvEvent, this, &MpvWidget::ctrl_unhandledMpvEvent,
            Qt::QueuedConnection);
    connect(ctrl_, &MpvController::videoSizeChanged, this, &MpvWidget::ctrl_videoSizeChanged,
            Qt::QueuedConnection);
    connect(this, &MpvWidget::mouseMoved, this, &MpvWidget::self_mouseMoved);
    connect(hideTimer_, &QTimer::timeout, this, &MpvWidget::hideTimer_timeout);

    // The controller goes as its thread finishes (it must die on that thread,
    // with its timer), also when creation fails below.
    connect(workerThread_, &QThread::finished, ctrl_, &QObject::deleteLater);

    // A local copy captured by value, so that none of the lambdas captures this.
    MpvController* ctrl = ctrl_;
    try {
        // runBlocking rethrows any exception from create here, on the GUI thread.
        runBlocking(ctrl, [ctrl] { ctrl->create(); });
    } catch (...) {
        // Leave no thread running behind the failed construction.
        workerThread_->quit();
        // The thread is waited for before it is deleted, because Qt does not allow destroying a
        // QThread that is still running.
        workerThread_->wait();
        delete workerThread_;
        throw;
    }
    // The render context is made in initializeGL, where the GL context
    // exists; keep a share of the handle so it outlives that context.
    mpv_ = runBlocking(ctrl, [ctrl] { return ctrl->mpvHandle(); });

    // Each property is observed in the format fromPropertyData will receive it in; the NODE
    // entries arrive as maps or lists through toVariant.
    MpvController::PropertyList props;
    const QList<QPair<const char*, mpv_format>> observed = {
        {"time-pos", MPV_FORMAT_DOUBLE},
        {"pause", MPV_FORMAT_FLAG},
        {"media-title", MPV_FORMAT_STRING},
        {"chapter-metadata", MPV_FORMAT_NODE},
        {"track-list", MPV_FORMAT_NODE},
        {"chapter-list", MPV_FORMAT_NODE},
        {"duration", MPV_FORMAT_DOUBLE},
        {"estimated-vf-fps", MPV_FORMAT_DOUBLE},
        {"avsync", MPV_FORMAT_DOUBLE},
        {"frame-drop-count", MPV_FORMAT_INT64},
        {"decoder-frame-drop-count", MPV_FORMAT_INT64},
        {"audio-bitrate", MPV_FORMAT_DOUBLE},
        {"video-bitrate", MPV_FORMAT_DOUBLE},
        {"paused-for-cache", MPV_FORMAT_FLAG},
        {"metadata", MPV_FORMAT_NODE},
        {"audio-device-list", MPV_FORMAT_NODE},
        {"filename", MPV_FORMAT_STRING},
        {"file-format", MPV_FORMAT_STRING},
        {"file-size", MPV_FORMAT_STRING},
        {"file-date-created", MPV_FORMAT_NODE},
        {"format", MPV_FORMAT_STRING},
        {"path", MPV_FORMAT_STRING},
        {"seekable", MPV_FORMAT_FLAG},
    };
    for (const auto& p : observed)
        props.append({QString::fromLatin1(p.first), 0, p.second});
    // The fast-changing statistics and time-pos are passed to observeProperties as the throttled
    // set, which is why currentPlayTime exists to read the live position.
    const QSet<QString> throttled = {QStringLiteral("time-pos"),
                                     QStringLiteral("avsync"),
                                     QStringLiteral("estimated-vf-fps"),
                                     QStringLiteral("frame-drop-count"),
                                     QStringLiteral("decoder-frame-drop-count"),
                                     QStringLiteral("audio-bitrate"),
                                     QStringLiteral("video-bitrate")};
    runBlocking(ctrl,
                [ctrl, props, throttled] { return ctrl->observeProperties(props, throttled); });
    // Registers on_unload under kHookId; ctrl_clientMessage recognizes the hook by that id and
    // answers with hook-ack.
    runBlocking(ctrl, [ctrl] { ctrl->addHook(QStringLiteral("on_unload"), kHookId); });
    runBlocking(ctrl, [ctrl] {
        return ctrl->setOptionVariant(QStringLiteral("ytdl"), QStringLiteral("yes"));
    });
    // clientName becomes the name the audio output reports, "mpv" unless the creator passes
    // another.
    runBlocking(ctrl, [ctrl, clientName] {
        return ctrl->setOptionVariant(QStringLiteral("audio-client-name"), clientName);
    });
    ctrl_->setLogLevel(QStringLiteral("info")); // libmpv allows this from any thread

    // Every swap of the widget's buffer is reported to libmpv through reportSwap.
    connect(this, &QOpenGLWidget::frameSwapped, this, &MpvWidget::self_frameSwapped);
    connect(this, &MpvWidget::playbackStarted, this, &MpvWidget::self_playbackStarted);
    connect(this, &MpvWidget::playbackFinished, this, &MpvWidget::self_playbackFinished);
    // The widget only emits customContextMenuRequested; building the menu is left to whoever
    // connects to it.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

MpvWidget::~MpvWidget()
{
    // The base class destroys the GL context after this object is no longer
    // an MpvWidget: free the render context here, and not again from there.
    disconnect(contextGone_);
    // freeRenderContext makes the GL context current, so it has to run while this object is still
    // an MpvWidget.
    freeRenderContext();
    delete logo_;
    logo_ = nullptr;
    delete hideTimer_;
    hideTimer_ = nullptr;
    // Drops the widget's share of the handle only after the render context made from it is freed
    // above.
    mpv_.reset();
    // The controller goes with the thread's last events (finished ->
    // deleteLater); the thread is waited for so it is never destroyed running.
    workerThread_->quit();
    workerThread_->wait();
    delete workerThread_;
}

// ---- requests ---------------------------------------------------------------

double MpvWidget::currentPlayTime()
{
    bool ok = false;
    const double seconds = blockingRead(QStringLiteral("time-pos")).toDouble(&ok);
    return ok ? seconds : -1.0;
}

QVariant MpvWidget::blockingRead(const QString& name)
{
    MpvController* ctrl = ctrl_;
    // On failure the result holds an MpvErrorCode, which callers check with isMpvError.
    return runBlocking(ctrl, [ctrl, name] { return ctrl->getPropertyVariant(name); });
}

void MpvWidget::setMpvProperty(const QString& name, const QVariant& value)
{
    if (verbose_)
        qDebug() << "property set " << name << value;
    emit ctrlSetPropertyVariant(name, value);
}

void MpvWidget::setMpvOption(const QString& name, const QVariant& value)
{
    if (verbose_)
        qDebug() << "option set " << name << value;
    emit ctrlSetOptionVariant(name, value);
}

void MpvWidget::loadFile(const QString& path)
{
    // No external subtitles carried over from the last file. (An empty list:
    // this libmpv reads a "\n" text as one file name and fails to open it.)
    setMpvOption(QStringLiteral("sub-files"), QVariantList());
    // A video loaded before the render context exists would play without a
    // picture; a shown widget gets its context on its first paint, so wait
    // for it. A hidden widget (audio) loads at once.
    if (!render_ && !isHidden())
        pendingLoad_ = path;
    else
        sendLoad(path);
    // Applies the current interval again, showing the cursor and restarting the hide countdown for
    // the new file.
    setCursorHideDelay(hideTimer_->interval());
}

void MpvWidget::sendLoad(const QString& path)
{
    const QStringList command{QStringLiteral("loadfile"), path}; // path may be pendingLoad_
    // command has already copied path, so clearing pendingLoad_ cannot empty a path that refers to
    // it.
    pendingLoad_.clear();
    emit ctrlCommand(command);
}

void MpvWidget::setPaused(bool yes)
{
    setMpvProperty(QStringLiteral("pause"), yes);
}

void MpvWidget::setTimePos(double seconds)
{
    setMpvProperty(QStringLiteral("time-pos"), seconds);
}

void MpvWidget::setSpeed(double speed)
{
    setMpvProperty(QStringLiteral("speed"), speed);
}

void MpvWidget::setVolume(qint64 volume)
{
    // Passed as qlonglong, so the value travels as a 64-bit integer rather than a double.
    setMpvProperty(QStringLiteral("volume"), qlonglong(volume));
}

double MpvWidget::speed()
{
    const QVariant v = blockingRead(QStringLiteral("speed"));
    // On a failed read the speed is reported as 0.
    return isMpvError(v) ? 0.0 : v.toDouble();
}

qint64 MpvWidget::volume()
{
    const QVariant v = blockingRead(QStringLiteral("volume"));
    return isMpvError(v) ? 0 : v.toLongLong();
}

void MpvWidget::setCursorHideDelay(int msec)
{
    // A delay of zero or less turns hiding off: the timer is stopped and not started again, and
    // the cursor stays an arrow.
    hideTimer_->stop();
    hideTimer_->setInterval(msec);
    setCursor(Qt::ArrowCursor);
    if (msec > 0)
        hideTimer_->start();
}

int MpvWidget::cursorHideDelay() const
{
    return hideTimer_->interval();
}

void MpvWidget::stop()
{
    // Dropping the deferred path keeps initializeGL from loading a video after playback was
    // stopped.
    pendingLoad_.clear();
    emit ctrlCommand(QStringLiteral("stop"));
}

void MpvWidget::stepFrame()
{
    emit ctrlCommand(QStringLiteral("frame_step"));
}

void MpvWidget::stepBackward()
{
    emit ctrlCommand(QStringLiteral("frame_back_step"));
}

void MpvWidget::setMute(bool yes)
{
    setMpvProperty(QStringLiteral("mute"), yes);
}

void MpvWidget::setLoopPoints(double a, double b)
{
    // A negative time clears that loop point: -1 sends "no", while 12.5 sends 12.5.
    const auto point = [](double t) {
        return t < 0 ? QVariant(QStringLiteral("no")) : QVariant(t);
    };
    setMpvProperty(QStringLiteral("ab-loop-a"), point(a));
    setMpvProperty(QStringLiteral("ab-loop-b"), point(b));
}

void MpvWidget::setAudioTrack(int64_t id)
{
    setMpvProperty(QStringLiteral("aid"), qlonglong(id));
}

void MpvWidget::setSubtitleTrack(int64_t id)
{
    setMpvProperty(QStringLiteral("sid"), qlonglong(id));
}

void MpvWidget::setVideoTrack(int64_t id)
{
    setMpvProperty(QStringLiteral("vid"), qlonglong(id));
}

void MpvWidget::seek(double position, bool exact)
{
    // Builds ["seek", position], with "exact" appended only when asked for.
    QVariantList args{QStringLiteral("seek"), position};
    if (exact)
        args.append(QStringLiteral("exact"));
    emit ctrlCommand(args);
}

void MpvWidget::addSubtitleFile(const QString& path)
{
    emit ctrlCommand(QStringList{QStringLiteral("sub-add"), path});
}

void MpvWidget::showMessage(const QString& text)
{
    if (statsPage_ == 1 || statsPage_ == 2)
        return; // the statistics page owns the on-screen text
    // The last argument is the display time in milliseconds.
    emit ctrlCommand(QStringList{QStringLiteral("show_text"), text, QStringLiteral("1000")});
}

void MpvWidget::showStatsPage(int page)
{
    // Only pages 1 and 2 count as shown. Going from 0 to 1 sends the toggle and then
    // display-page-1; from 1 to 2 only display-page-2; from 2 to 0 only the toggle.
    const bool wasShown = statsPage_ == 1 || statsPage_ == 2;
    const bool willShow = page == 1 || page == 2;
    if (wasShown != willShow) {
        if (verbose_)
            qDebug() << "toggling stats page";
        emit ctrlCommand(QStringList{QStringLiteral("script-binding"),
                                     QStringLiteral("stats/display-stats-toggle")});
    }
    if (willShow) {
        if (verbose_)
            qDebug() << "setting page to " << page;
        emit ctrlCommand(QStringList{QStringLiteral("script-binding"),
                                     QStringLiteral("stats/display-page-%1").arg(page)});
    }
    statsPage_ = page;
}

void MpvWidget::cycleStatsPage()
{
    // Cycles 0, 1, 2 and back to 0.
    showStatsPage((statsPage_ + 1) % 3);
}

bool MpvWidget::screenshot(const QString& path, int mode)
{
    // Mode 2 saves the widget's framebuffer at once and reports whether saving worked; other modes
    // queue a player screenshot, with subtitles for mode 1 and the bare video otherwise, and
    // return true without knowing the outcome.
    if (mode == 2)
        return grabFramebuffer().save(path);
    const QString modeName = mode == 1 ? QStringLiteral("subtitles") : QStringLiteral("video");
    emit ctrlCommand(QStringList{QStringLiteral("screenshot-to-file"), path, modeName});
    return true;
}

void MpvWidget::discFilesOpen(const QString& path)
{
    const QStringList entries = QDir(path).entryList();
    if (entries.contains(QStringLiteral("VIDEO_TS")) ||
        entries.contains(QStringLiteral("AUDIO_TS")))
        loadFile(path + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO"));
    else if (entries.contains(QStringLiteral("BDMV")) || entries.contains(QStringLiteral("AACS")))
        loadFile(QStringLiteral("bluray://") + path);
}

int64_t MpvWidget::chapter()
{
    const QVariant v = blockingRead(QStringLiteral("chapter"));
    return isMpvError(v) ? 0 : v.toLongLong();
}

QString MpvWidget::mediaTitle()
{
    const QVariant v = blockingRead(QStringLiteral("media-title"));
    return isMpvError(v) ? QString() : v.toString();
}

QString MpvWidget::mpvVersion()
{
    const QVariant v = blockingRead(QStringLiteral("mpv-version"));
    return isMpvError(v) ? QString() : v.toString();
}

bool MpvWidget::eofReached()
{
    const QVariant v = blockingRead(QStringLiteral("eof-reached"));
    return isMpvError(v) ? false : v.toBool();
}

QList<AudioDevice> MpvWidget::audioDevices()
{
    QList<AudioDevice> devices;
    // Parsed the same way as self_audioDeviceList; a failed read gives an empty list.
    const QVariant v = blockingRead(QStringLiteral("audio-device-list"));
    if (!isMpvError(v)) {
        for (const QVariant& entry : v.toList())
            devices.append(AudioDevice(entry.toMap()));
    }
    return devices;
}

bool MpvWidget::setChapter(int64_t chapter)
{
    MpvController* ctrl = ctrl_;
    const qlonglong n = chapter;
    // Unlike the other setters, this one waits for the result; it returns true only when the
    // controller reports 0.
    return runBlocking(ctrl, [ctrl, n] {
               return ctrl->setPropertyVariant(QStringLiteral("chapter"), n);
           }) == 0;
}

// ---- what the player reports -------------------------------------------------

void MpvWidget::ctrl_mpvPropertyChanged(QString name, QVariant v)
{
    if (verbose_)
        qDebug() << "property changed " << name << v;
    // A value counts only when it is not an error and converts to the expected type; otherwise
    // each branch falls back to a default, such as -1 for a time or 0 for a statistic.
    const auto usable = [&v](int type) { return !isMpvError(v) && v.canConvert(type); };

    if (name == QLatin1String("time-pos")) {
        self_playTimeChanged(usable(QMetaType::Double) ? v.toDouble() : -1.0);
    } else if (name == QLatin1String("duration")) {
        self_playLengthChanged(usable(QMetaType::Double) ? v.toDouble() : -1.0);
    } else if (name == QLatin1String("seekable")) {
        emit seekableChanged(usable(QMetaType::Bool) ? v.toBool() : false);
    } else if (name == QLatin1String("pause")) {
        // An unknown pause state is reported as paused.
        emit pausedChanged(usable(QMetaType::Bool) ? v.toBool() : true);
    } else if (name == QLatin1String("media-title")) {
        emit mediaTitleChanged(usable(QMetaType::QString) ? v.toString() : QString());
    } else if (name == QLatin1String("chapter-metadata")) {
        emit chapterDataChanged(usable(QMetaType::QVariantMap) ? v.toMap() : QVariantMap());
    } else if (name == QLatin1String("chapter-list")) {
        emit chaptersChanged(usable(QMetaType::QVariantList) ? v.toList() : QVariantList());
    } else if (name == QLatin1String("track-list")) {
        emit tracksChanged(usable(QMetaType::QVariantList) ? v.toList() : QVariantList());
    } else if (name == QLatin1String("estimated-vf-fps")) {
        emit fpsChanged(usable(QMetaType::Double) ? v.toDouble() : 0.0);
    } else if (name == QLatin1String("avsync")) {
        emit avsyncChanged(usable(QMetaType::Double) ? v.toDouble() : 0.0);
    } else if (name == QLatin1String("frame-drop-count")) {
        emit displayFramedropsChanged(usable(QMetaType::LongLong) ? v.toLongLong() : 0);
    } else if (name == QLatin1String("decoder-frame-drop-count")) {
        emit decoderFramedropsChanged(usable(QMetaType::LongLong) ? v.toLongLong() : 0);
    } else if (name == QLatin1String("audio-bitrate")) {
        emit audioBitrateChanged(usable(QMetaType::Double) ? v.toDouble() : 0.0);
    } else if (name == QLatin1String("video-bitrate")) {
        emit videoBitrateChanged(usable(QMetaType::Double) ? v.toDouble() : 0.0);
    } else if (name == QLatin1String("metadata")) {
        self_metadata(usable(QMetaType::QVariantMap) ? v.toMap() : QVariantMap());
    } else if (name == QLatin1String("audio-device-list")) {
        self_audioDeviceList(usable(QMetaType::QVariantList) ? v.toList() : QVariantList());
    } else if (name == QLatin1String("filename")) {
        emit fileNameChanged(usable(QMetaType::QString) ? v.toString() : QString());
    } else if (name == QLatin1String("file-format")) {
        emit fileFormatChanged(usable(QMetaType::QString) ? v.toString() : QString());
    } else if (name == QLatin1String("file-date-created")) {
        emit fileCreationTimeChanged(usable(QMetaType::LongLong) ? v.toLongLong() : 0);
    } else if (name == QLatin1String("file-size")) {
        emit fileSizeChanged(usable(QMetaType::LongLong) ? v.toLongLong() : 0);
    } else if (name == QLatin1String("path")) {
        emit filePathChanged(usable(QMetaType::QString) ? v.toString() : QString());
    }
    // "paused-for-cache", "format" and anything else: nothing.
}

void MpvWidget::ctrl_logMessage(QString message)
{
    qDebug() << message;
}

void MpvWidget::ctrl_clientMessage(uint64_t id, QStringList args)
{
    Q_UNUSED(id)
    // The on_unload hook: ["hook_run", <our id>, <hook token>]. Shorter
    // messages cannot be acknowledged and are not ours.
    if (args.size() < 3 || args.at(1) != QString::number(kHookId))
        return;
    // Reads the playlist while libmpv is waiting on the hook; a playlist of one entry or none is
    // not reported.
    const QVariantList playlist = blockingRead(QStringLiteral("playlist")).toList();
    if (playlist.size() > 1)
        emit playlistChanged(playlist);
    // Sends back the hook token, the third argument, so that libmpv can go on unloading the file.
    emit ctrlCommand(QStringList{QStringLiteral("hook-ack"), args.at(2)});
}

void MpvWidget::ctrl_unhandledMpvEvent(int eventLevel)
{
    // Both shutdown and end of file emit playbackFinished, which puts the widget back into logo
    // mode.
    switch (eventLevel) {
    case MPV_EVENT_SHUTDOWN:
        if (verbose_)
            qDebug() << "event shutdown";
        emit playbackFinished();
        break;
    case MPV_EVENT_START_FILE:
        if (verbose_)
            qDebug() << "start file";
        emit playbackLoading();
        break;
    case MPV_EVENT_END_FILE:
        if (verbose_)
            qDebug() << "end file";
        emit playbackFinished();
        break;
    case MPV_EVENT_FILE_LOADED:
        if (verbose_)
            qDebug() << "file loaded";
        emit playbackStarted();
        break;
    case MPV_EVENT_IDLE:
        if (verbose_)
            qDebug() << "idling";
        emit playbackIdling();
        break;
    default:
        break;
    }
    // Emitted for every event, whether or not a case above handled it.
    emit rawMpvEvent(eventLevel);
}

void MpvWidget::ctrl_videoSizeChanged(QSize size)
{
    // Kept so that videoSize() can answer without a round trip to the worker.
    videoSize_ = size;
    emit videoSizeChanged(size);
}

void MpvWidget::self_playTimeChanged(double playTime)
{
    playTime_ = playTime;
    emit playTimeChanged(playTime_);
}

void MpvWidget::self_playLengthChanged(double playLength)
{
    playLength_ = playLength;
    emit playLengthChanged(playLength_);
}

void MpvWidget::self_metadata(QVariantMap metadata)
{
    // Tag names differ in case between containers; later keys win.
    QVariantMap lower;
    // Example: "TITLE" sorts before "Title" in QVariantMap, because uppercase letters come first,
    // so the value of "Title" ends up under "title".
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it)
        lower.insert(it.key().toLower(), it.value());
    emit metaDataChanged(lower);
}

void MpvWidget::self_audioDeviceList(QVariantList list)
{
    QList<AudioDevice> devices;
    for (const QVariant& entry : list)
        devices.append(AudioDevice(entry.toMap()));
    emit audioDeviceList(devices);
}

void MpvWidget::self_playbackStarted()
{
    // From now on paintGL draws video instead of the logo.
    logoMode_ = false;
}

void MpvWidget::self_playbackFinished()
{
    logoMode_ = true;
    // The repaint makes the logo replace the last video frame.
    update();
}

// ---- mouse and cursor ----------------------------------------------------------

void MpvWidget::mousePressEvent(QMouseEvent* event)
{
    emit mousePress(qRound(event->localPos().x()), qRound(event->localPos().y()));
    QOpenGLWidget::mousePressEvent(event);
}

void MpvWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(qRound(event->localPos().x()), qRound(event->localPos().y()));
    QOpenGLWidget::mouseMoveEvent(event);
}

void MpvWidget::self_mouseMoved()
{
    // Any mouse move shows the cursor and restarts the hide countdown, unless hiding is turned
    // off.
    if (hideTimer_->interval() > 0)
        hideTimer_->start();
    setCursor(Qt::ArrowCursor);
}

void MpvWidget::hideTimer_timeout()
{
    setCursor(Qt::BlankCursor);
}

// ---- rendering -------------------------------------------------------------------

void* MpvWidget::getProcAddress(void* ctx, const char* name)
{
    // libmpv calls this while initializeGL runs, with the widget's context current; with no
    // current context it returns null.
    Q_UNUSED(ctx)
    QOpenGLContext* gl = QOpenGLContext::currentContext();
    if (!gl)
        return nullptr;
    return reinterpret_cast<void*>(gl->getProcAddress(QByteArray(name)));
}

// ctx is the widget registered in initializeGL. maybeUpdate is invoked by its name, so it has to
// stay a slot.
void MpvWidget::onRenderUpdate(void* ctx)
{
    // A libmpv thread: only ask the GUI thread to draw.
    QMetaObject::invokeMethod(static_cast<MpvWidget*>(ctx), "maybeUpdate", Qt::AutoConnection);
}

void MpvWidget::initializeGL()
{
    // A non-null render_ means a render context already exists for the current GL context, so a
    // repeated initializeGL only redoes the logo and pending-load steps.
    if (!render_) {
        // The ctx argument stays null because getProcAddress uses whatever context is current.
        mpv_opengl_init_params glInit{&MpvWidget::getProcAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        const int rc = mpv_render_context_create(&render_, mpv_.get(), params);
        if (rc < 0) {
            render_ = nullptr;
            // A libmpv built without OpenGL does not know the API type.
            if (rc == MPV_ERROR_NOT_IMPLEMENTED)
                throw std::runtime_error("OpenGL not compiled in");
            throw std::runtime_error("[MpvWidget] cb init gl failed.");
        }
        // this is handed to onRenderUpdate as ctx; freeRenderContext clears the callback before
        // the context is freed.
        mpv_render_context_set_update_callback(render_, &MpvWidget::onRenderUpdate, this);
        // Reparenting to another window replaces the GL context; the render
        // context belongs to the old one and goes with it (initializeGL then
        // makes a new one).
        contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                               &MpvWidget::freeRenderContext, Qt::DirectConnection);
    }
    // Created once and kept; resizeGL and paintGL skip the logo until it exists.
    if (!logo_)
        logo_ = new LogoDrawer(this);
    // Sends the load that loadFile put off until a render context existed.
    if (!pendingLoad_.isEmpty())
        sendLoad(pendingLoad_);
}

void MpvWidget::freeRenderContext()
{
    // Returns at once when nothing is held, so both the destructor and aboutToBeDestroyed can call
    // it.
    if (!render_)
        return;
    // The GL context is made current because freeing the render context releases GL resources, and
    // the callback is cleared first so that no update reaches a freed context.
    makeCurrent();
    mpv_render_context_set_update_callback(render_, nullptr, nullptr);
    mpv_render_context_free(render_);
    render_ = nullptr;
    doneCurrent();
}

void MpvWidget::resizeGL(int w, int h)
{
    // libmpv draws in physical pixels: at ratio 1.5, an 800×600 widget gives a 1200×900 target,
    // while the logo gets the logical size.
    const qreal ratio = devicePixelRatioF();
    glWidth_ = qRound(w * ratio);
    glHeight_ = qRound(h * ratio);
    if (logo_)
        logo_->resizeGL(width(), height());
}

void MpvWidget::paintGL()
{
    if (verbose_)
        qDebug() << "paintGL";
    // The logo shows in logo mode and also before any render context exists.
    if (logoMode_ || !render_) {
        if (logo_)
            logo_->paintGL(this, devicePixelRatioF());
        return;
    }
    // The widget's own framebuffer object is used, not 0, because QOpenGLWidget draws offscreen.
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), glWidth_, glHeight_, 0};
    int flipY = 1; // Qt's framebuffer is upside down for libmpv
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
}

void MpvWidget::reportSwap()
{
    // Only frames that libmpv drew are reported as swapped.
    if (!logoMode_ && render_)
        mpv_render_context_report_swap(render_);
}

void MpvWidget::maybeUpdate()
{
    // The usual path: schedule a repaint, and frameSwapped then reports the swap.
    if (!window()->isMinimized()) {
        update();
        return;
    }
    // Qt paints nothing while minimized; keep frames flowing by hand.
    if (!render_ || !context())
        return;
    makeCurrent();
    paintGL();
    context()->swapBuffers(context()->surface());
    reportSwap();
    doneCurrent();
}

void MpvWidget::self_frameSwapped()
{
    reportSwap();
}
