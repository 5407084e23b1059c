/*
 * Declares AudioDevice and MpvWidget, the GUI-thread widget that owns the worker thread, the
 * controller on it, a share of the mpv handle and the render context. Its public methods either
 * emit the ctrl* signals, which queue work onto the controller, or block on a read. The ctrl_
 * slots take in what the controller reports, and the self_ slots react to the widget's own
 * signals. The render context, the GL size and the logo are used by the GL overrides and by
 * maybeUpdate.
 */
#pragma once

#include <QList>
#include <QOpenGLWidget>
#include <QSize>
#include <QVariant>
#include <memory>
#include <mpv/client.h>
#include <mpv/render_gl.h>

class LogoDrawer;
class MpvController;
class QThread;
class QTimer;

// One entry of the player's audio device list.
struct AudioDevice
{
    // Built as "[prefix] description" for display; deviceName keeps the name field exactly as the
    // player listed it.
    QString displayName;
    QString deviceName;
    AudioDevice() = default;
    explicit AudioDevice(const QVariantMap& entry);
};
// Declared so that lists of devices can travel in queued signals; the constructor also registers
// the type at run time.
Q_DECLARE_METATYPE(AudioDevice)

// The video surface and the GUI-thread face of the player. Starts the worker
// thread with the player controller, observes the properties the program uses
// and turns them into typed signals; libmpv draws into it through the render
// API, and an idle black surface shows while nothing plays.
class MpvWidget : public QOpenGLWidget
{
    Q_OBJECT
public:
    // The hook id given to addHook for on_unload; ctrl_clientMessage compares it, as decimal text,
    // with the second argument of each message.
    static constexpr int kHookId = 200211883; // 0xBEEFDAB, our on_unload hook

    explicit MpvWidget(QWidget* parent = nullptr,
                       const QString& clientName = QStringLiteral("mpv"));
    ~MpvWidget() override;

    // Used by the play manager.
    void loadFile(const QString& path);
    void setPaused(bool yes);
    void setTimePos(double seconds);
    void setSpeed(double speed);
    void setVolume(qint64 volume);
    double speed();
    qint64 volume();
    // The last reported value, which can lag behind playback; -1 while unknown.
    double playTime() const { return playTime_; }
    // "time-pos" read from the player now (the reports are batched); -1
    // while unknown.
    double currentPlayTime();
    // The last reported duration; -1 when the player reports none.
    double playLength() const { return playLength_; }
    void setCursorHideDelay(int msec);
    int cursorHideDelay() const;

    // Further player operations.
    void stop();
    void stepFrame();
    void stepBackward();
    void setMute(bool yes);
    void setLoopPoints(double a, double b);
    void setAudioTrack(int64_t id);
    void setSubtitleTrack(int64_t id);
    void setVideoTrack(int64_t id);
    void seek(double position, bool exact = false);
    void addSubtitleFile(const QString& path);
    void showMessage(const QString& text);
    void showStatsPage(int page);
    void cycleStatsPage();
    // 0 means hidden; 1 and 2 are the pages that can be shown.
    int statsPage() const { return statsPage_; }
    bool screenshot(const QString& path, int mode);
    void discFilesOpen(const QString& path);
    int64_t chapter();
    QString mediaTitle();
    QString mpvVersion();
    bool eofReached();
    QList<AudioDevice> audioDevices();
    bool setChapter(int64_t chapter);

    bool logoMode() const { return logoMode_; }
    QSize videoSize() const { return videoSize_; }
    // False before the first paint and after the GL context has gone; loadFile defers videos while
    // this is false.
    bool hasRenderContext() const { return render_ != nullptr; }
    // The controller, for calls the widget does not wrap (lives on the worker thread).
    MpvController* controller() const { return ctrl_; }
    void setVerbose(bool yes) { verbose_ = yes; }

signals:
    void pausedChanged(bool yes);
    void rawMpvEvent(int eventLevel);
    void playTimeChanged(double time);
    void playLengthChanged(double length);
    void playbackLoading();
    void playbackStarted();
    void playbackFinished();
    void playbackIdling();
    void seekableChanged(bool yes);
    void mediaTitleChanged(QString title);
    void metaDataChanged(QVariantMap metadata);
    void chapterDataChanged(QVariantMap metadata);
    void chaptersChanged(QVariantList chapters);
    void tracksChanged(QVariantList tracks);
    void fpsChanged(double fps);
    void avsyncChanged(double sync);
    void displayFramedropsChanged(int64_t count);
    void decoderFramedropsChanged(int64_t cout);
    void audioBitrateChanged(double bitrate);
    void videoBitrateChanged(double bitrate);
    void fileNameChanged(QString filename);
    void fileFormatChanged(QString format);
    void fileSizeChanged(int64_t size);
    void fileCreationTimeChanged(int64_t secsSinceEpoch);
    void filePathChanged(QString path);
    void audioDeviceList(QList<AudioDevice> audioDevices);
    void playlistChanged(QVariantList playlist);
    void videoSizeChanged(QSize size);
    void mouseMoved(int x, int y);
    void mousePress(int x, int y);

    // Takes a string, a string list or a variant list, and is queued to the controller's command
    // slot.
    void ctrlCommand(QVariant params);
    void ctrlSetOptionVariant(QString name, QVariant value);
    void ctrlSetPropertyVariant(QString name, QVariant value);
    void ctrlSetLogLevel(QString level);

public slots:
    // Has to stay a slot because onRenderUpdate invokes it by name from a libmpv thread.
    void maybeUpdate();
    void ctrl_mpvPropertyChanged(QString name, QVariant v);
    void ctrl_logMessage(QString message);
    void ctrl_clientMessage(uint64_t id, QStringList args);
    void ctrl_unhandledMpvEvent(int eventLevel);
    void ctrl_videoSizeChanged(QSize size);
    void self_playTimeChanged(double playTime);
    void self_playLengthChanged(double playLength);
    void self_frameSwapped();
    void self_playbackStarted();
    void self_playbackFinished();
    void self_metadata(QVariantMap metadata);
    void self_audioDeviceList(QVariantList list);
    void self_mouseMoved();
    void hideTimer_timeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    static void onRenderUpdate(void* ctx);
    static void* getProcAddress(void* ctx, const char* name);
    QVariant blockingRead(const QString& name);
    void setMpvProperty(const QString& name, const QVariant& value);
    void setMpvOption(const QString& name, const QVariant& value);
    void sendLoad(const QString& path);
    void reportSwap();
    void freeRenderContext();

    QThread* workerThread_ = nullptr;
    MpvController* ctrl_ = nullptr;
    // A shared pointer, so the widget's copy keeps the handle alive until the destructor resets
    // it, after the render context is gone.
    std::shared_ptr<mpv_handle> mpv_;
    mpv_render_context* render_ = nullptr;
    QTimer* hideTimer_ = nullptr;
    // -1 by -1 until the controller reports a size.
    QSize videoSize_{-1, -1};
    double playTime_ = 0;
    double playLength_ = 0;
    // The framebuffer size in physical pixels, set by resizeGL and used by paintGL.
    int glWidth_ = 0;
    int glHeight_ = 0;
    // Starts true, so the logo draws until a file has loaded.
    bool logoMode_ = true;
    LogoDrawer* logo_ = nullptr;
    bool verbose_ = false;
    int statsPage_ = 0;
    QString pendingLoad_; // a video file waiting for the render context
    // The aboutToBeDestroyed connection, cut in the destructor so that freeRenderContext is not
    // called again from the base class.
    QMetaObject::Connection contextGone_;
};
