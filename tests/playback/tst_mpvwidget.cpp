// The video widget's player side: property table, events, the unload hook,
// cursor hiding and shutdown. The widget stays hidden (audio path), so no GL
// context is needed.
#include "TestEnv.h"
#include "TestMedia.h"
#include "playback/MpvController.h"
#include "playback/MpvWidget.h"

#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <clocale>

using namespace hark;

namespace {

// Collects warning, critical and fatal messages while recordWarnings is installed. It is global
// because a Qt message handler is a plain function with no context argument.
QStringList g_warnings;

// Lower-level messages are dropped. Nothing is forwarded to the previous handler, so messages
// raised during the window are only recorded.
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings << msg;
}

// The error value used by the "unusable" rows: a QVariant holding MpvErrorCode for an unavailable
// property.
QVariant error()
{
    return QVariant::fromValue(MpvErrorCode(MPV_ERROR_PROPERTY_UNAVAILABLE));
}

} // namespace

// Tests the widget's player side by calling its ctrl_ slots directly and by running real short
// files. QtTest runs slots in declaration order; shutdownIsClean is last and destroys the shared
// widget.
class TestMpvWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void propertyTable_data();
    void propertyTable();
    void metadataKeysAreLowerCased();
    void ignoredProperties();
    void unavailablePositionAtStart();
    void hookMessages();
    void unloadHookLetsTheNextFileLoad();
    void cursorHideDelay_data();
    void cursorHideDelay();
    void eventsAndLogoMode();
    void shutdownIsClean();

private:
    // Shared widget, created in initTestCase. Tests that need fresh player state build their own
    // local widget instead.
    std::unique_ptr<MpvWidget> w_;
};

void TestMpvWidget::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    // Created after the locale is set, because building the widget starts a player.
    w_ = std::make_unique<MpvWidget>(nullptr, QStringLiteral("mpv"));
}

// Rows give the property name, the incoming value, the signal in SIGNAL() string form for
// QSignalSpy's string overload, and the expected first argument. Unusable values map to fixed
// defaults: -1 for times, true for pause, false for seekable, empty for text and lists, and 0 for
// avsync and file times.
void TestMpvWidget::propertyTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap chapter{{QStringLiteral("title"), QStringLiteral("c1")}};
    const QVariantList tracks{QVariantMap{{QStringLiteral("id"), qlonglong(1)}}};
    QTest::newRow("time-pos") << "time-pos" << QVariant(12.5)
                              << QByteArray(SIGNAL(playTimeChanged(double))) << QVariant(12.5);
    QTest::newRow("time-pos unusable")
        << "time-pos" << error() << QByteArray(SIGNAL(playTimeChanged(double))) << QVariant(-1.0);
    QTest::newRow("duration") << "duration" << QVariant(10.4)
                              << QByteArray(SIGNAL(playLengthChanged(double))) << QVariant(10.4);
    QTest::newRow("duration unusable")
        << "duration" << QVariant() << QByteArray(SIGNAL(playLengthChanged(double)))
        << QVariant(-1.0);
    QTest::newRow("pause") << "pause" << QVariant(false) << QByteArray(SIGNAL(pausedChanged(bool)))
                           << QVariant(false);
    QTest::newRow("pause unusable")
        << "pause" << error() << QByteArray(SIGNAL(pausedChanged(bool))) << QVariant(true);
    QTest::newRow("seekable unusable")
        << "seekable" << error() << QByteArray(SIGNAL(seekableChanged(bool))) << QVariant(false);
    QTest::newRow("media-title") << "media-title" << QVariant(QStringLiteral("Le titre"))
                                 << QByteArray(SIGNAL(mediaTitleChanged(QString)))
                                 << QVariant(QStringLiteral("Le titre"));
    QTest::newRow("media-title unusable")
        << "media-title" << error() << QByteArray(SIGNAL(mediaTitleChanged(QString)))
        << QVariant(QString());
    QTest::newRow("chapter-metadata")
        << "chapter-metadata" << QVariant(chapter)
        << QByteArray(SIGNAL(chapterDataChanged(QVariantMap))) << QVariant(chapter);
    QTest::newRow("track-list unusable")
        << "track-list" << error() << QByteArray(SIGNAL(tracksChanged(QVariantList)))
        << QVariant(QVariantList());
    QTest::newRow("track-list") << "track-list" << QVariant(tracks)
                                << QByteArray(SIGNAL(tracksChanged(QVariantList)))
                                << QVariant(tracks);
    QTest::newRow("estimated-vf-fps") << "estimated-vf-fps" << QVariant(25.0)
                                      << QByteArray(SIGNAL(fpsChanged(double))) << QVariant(25.0);
    QTest::newRow("avsync unusable")
        << "avsync" << error() << QByteArray(SIGNAL(avsyncChanged(double))) << QVariant(0.0);
    QTest::newRow("frame-drop-count")
        << "frame-drop-count" << QVariant(qlonglong(3))
        << QByteArray(SIGNAL(displayFramedropsChanged(int64_t))) << QVariant::fromValue<int64_t>(3);
    // File size arriving as text "123456" is converted to int64 123456.
    QTest::newRow("file-size as text")
        << "file-size" << QVariant(QStringLiteral("123456"))
        << QByteArray(SIGNAL(fileSizeChanged(int64_t))) << QVariant::fromValue<int64_t>(123456);
    QTest::newRow("file-date-created unusable")
        << "file-date-created" << error() << QByteArray(SIGNAL(fileCreationTimeChanged(int64_t)))
        << QVariant::fromValue<int64_t>(0);
    QTest::newRow("path") << "path" << QVariant(QStringLiteral("/tmp/a b.mp3"))
                          << QByteArray(SIGNAL(filePathChanged(QString)))
                          << QVariant(QStringLiteral("/tmp/a b.mp3"));
}

// Feeds one change as if it came from the controller and expects exactly one emission. For
// time-pos and duration the getters must also return the new value.
void TestMpvWidget::propertyTable()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, signal);
    QFETCH(QVariant, expected);
    QSignalSpy spy(w_.get(), signal.constData());
    w_->ctrl_mpvPropertyChanged(name, value);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0), expected);
    if (name == QLatin1String("time-pos"))
        QCOMPARE(w_->playTime(), expected.toDouble());
    if (name == QLatin1String("duration"))
        QCOMPARE(w_->playLength(), expected.toDouble());
}

// QVariantMap keeps keys sorted and 'R' sorts before 'r', so "ARTIST" precedes "Artist". Both
// lower-case to "artist", and the later entry's "second" overwrites "first".
void TestMpvWidget::metadataKeysAreLowerCased()
{
    QSignalSpy spy(w_.get(), &MpvWidget::metaDataChanged);
    // "ARTIST" sorts before "Artist": the later key in map order wins.
    w_->ctrl_mpvPropertyChanged(QStringLiteral("metadata"),
                                QVariantMap{{QStringLiteral("ARTIST"), QStringLiteral("first")},
                                            {QStringLiteral("Artist"), QStringLiteral("second")},
                                            {QStringLiteral("Title"), QStringLiteral("t")}});
    QCOMPARE(spy.count(), 1);
    const QVariantMap expected{{QStringLiteral("artist"), QStringLiteral("second")},
                               {QStringLiteral("title"), QStringLiteral("t")}};
    QCOMPARE(spy.at(0).at(0).toMap(), expected);

    // The test expects displayName to be the part of the name before '/' in brackets followed by
    // the description. An empty entry becomes name "null" and display "[null] -".
    QSignalSpy devices(w_.get(), &MpvWidget::audioDeviceList);
    w_->ctrl_mpvPropertyChanged(
        QStringLiteral("audio-device-list"),
        QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("alsa/hw:0")},
                                 {QStringLiteral("description"), QStringLiteral("Card")}},
                     QVariantMap()});
    QCOMPARE(devices.count(), 1);
    const auto list = devices.at(0).at(0).value<QList<AudioDevice>>();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).deviceName, QStringLiteral("alsa/hw:0"));
    QCOMPARE(list.at(0).displayName, QStringLiteral("[alsa] Card"));
    QCOMPARE(list.at(1).deviceName, QStringLiteral("null"));
    QCOMPARE(list.at(1).displayName, QStringLiteral("[null] -"));
}

void TestMpvWidget::ignoredProperties()
{
    // A spy on every outward signal of the widget.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* mo = w_->metaObject();
    // Starting at methodOffset limits this to signals declared by MpvWidget itself, not the ones
    // it inherits. The count check above 30 guards against the loop silently finding none.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(w_.get(), m));
    }
    QVERIFY(spies.size() > 30);
    // These three names must be ignored: no signal of the widget's own may fire for any of them.
    w_->ctrl_mpvPropertyChanged(QStringLiteral("paused-for-cache"), true);
    w_->ctrl_mpvPropertyChanged(QStringLiteral("format"), QStringLiteral("s16"));
    w_->ctrl_mpvPropertyChanged(QStringLiteral("something-else"), 1);
    for (const auto& spy : spies)
        QCOMPARE(spy->count(), 0);
}

// A fresh widget with nothing loaded must report -1 on its first playTimeChanged, within 3 s.
void TestMpvWidget::unavailablePositionAtStart()
{
    // Nothing loaded: libmpv reports "time-pos" unavailable; the widget says -1.
    MpvWidget w(nullptr, QStringLiteral("mpv"));
    QSignalSpy spy(&w, &MpvWidget::playTimeChanged);
    QVERIFY(spy.wait(3000));
    QCOMPARE(spy.at(0).at(0).toDouble(), -1.0);
    QCOMPARE(w.playTime(), -1.0);
}

void TestMpvWidget::hookMessages()
{
    // Only a three-item message starting "hook_run" with this exact second item counts. The reply
    // echoes the third item after "hook-ack".
    QSignalSpy commands(w_.get(), &MpvWidget::ctrlCommand);
    // Not our hook (or too short to be one): ignored.
    w_->ctrl_clientMessage(
        0, {QStringLiteral("hook_run"), QStringLiteral("123"), QStringLiteral("9")});
    // Only two items: there is no token to send back, so the message is ignored.
    w_->ctrl_clientMessage(0, {QStringLiteral("hook_run"), QStringLiteral("200211883")});
    w_->ctrl_clientMessage(0, {});
    QCOMPARE(commands.count(), 0);
    // Ours: always acknowledged with the token it came with.
    w_->ctrl_clientMessage(
        0, {QStringLiteral("hook_run"), QStringLiteral("200211883"), QStringLiteral("77")});
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.at(0).at(0).toStringList(),
             (QStringList{QStringLiteral("hook-ack"), QStringLiteral("77")}));
}

void TestMpvWidget::unloadHookLetsTheNextFileLoad()
{
    const QString a = test::toneFile(3, QStringLiteral("a.wav"));
    const QString b = test::toneFile(3, QStringLiteral("b.wav"));
    MpvWidget w(nullptr, QStringLiteral("mpv"));
    QSignalSpy paths(&w, &MpvWidget::filePathChanged);
    QSignalSpy playlists(&w, &MpvWidget::playlistChanged);
    const auto pathSeen = [&](const QString& p) {
        for (const auto& args : paths)
            if (args.at(0).toString() == p)
                return true;
        return false;
    };
    w.setPaused(true);
    w.loadFile(a);
    QVERIFY(test::waitUntil([&] { return pathSeen(a); }));
    // Replacing the file runs the unload hook; without its "hook-ack" the
    // player would wait forever and b would never load.
    w.loadFile(b);
    QVERIFY(test::waitUntil([&] { return pathSeen(b); }));
    // With a single entry no playlistChanged is emitted.
    QCOMPARE(playlists.count(), 0); // one entry only

    // With two entries the hook reports the playlist. The new path may come
    // in the same batch of changes as the playlist, so forget the old paths
    // before asking, not after.
    paths.clear();
    // Commands are sent through the same signal the widget uses for its own "hook-ack".
    emit w.ctrlCommand(QStringList{QStringLiteral("loadfile"), a, QStringLiteral("append")});
    emit w.ctrlCommand(QStringLiteral("playlist-next"));
    QVERIFY(test::waitUntil([&] { return playlists.count() == 1; }));
    QCOMPARE(playlists.at(0).at(0).toList().size(), 2);
    QVERIFY(test::waitUntil([&] { return pathSeen(a); }));
}

// Delay 0 must never hide the cursor; 30 ms must hide it.
void TestMpvWidget::cursorHideDelay_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("never") << 0 << false;
    QTest::newRow("after 30 ms") << 30 << true;
}

void TestMpvWidget::cursorHideDelay()
{
    QFETCH(int, delay);
    QFETCH(bool, hidden);
    w_->setCursorHideDelay(delay);
    QCOMPARE(w_->cursor().shape(), Qt::ArrowCursor);
    // The fractional position checks rounding: (5.4, 6.6) is expected in mouseMoved as (5, 7).
    QMouseEvent move(QEvent::MouseMove, QPointF(5.4, 6.6), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QSignalSpy moved(w_.get(), &MpvWidget::mouseMoved);
    QCoreApplication::sendEvent(w_.get(), &move);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toInt(), 5);
    QCOMPARE(moved.at(0).at(1).toInt(), 7);
    if (hidden) {
        QVERIFY(test::waitUntil([&] { return w_->cursor().shape() == Qt::BlankCursor; }, 2000));
        // A move shows it again.
        QCoreApplication::sendEvent(w_.get(), &move);
        QCOMPARE(w_->cursor().shape(), Qt::ArrowCursor);
    } else {
        // 300 ms is far past any delay used here, so a cursor still showing the arrow means hiding
        // is off.
        QTest::qWait(300);
        QCOMPARE(w_->cursor().shape(), Qt::ArrowCursor);
    }
    // Loading a file keeps the delay.
    w_->loadFile(test::toneFile(1));
    QCOMPARE(w_->cursorHideDelay(), delay);
    // Stopping leaves the shared widget idle for the tests that follow.
    w_->stop();
}

void TestMpvWidget::eventsAndLogoMode()
{
    MpvWidget w(nullptr, QStringLiteral("mpv"));
    QSignalSpy raw(&w, &MpvWidget::rawMpvEvent);
    QSignalSpy loading(&w, &MpvWidget::playbackLoading);
    QSignalSpy started(&w, &MpvWidget::playbackStarted);
    QSignalSpy finished(&w, &MpvWidget::playbackFinished);
    QVERIFY(w.logoMode());
    bool logoWhenStarted = true;
    // Records logoMode at the moment playback starts; the test expects it to be already off by
    // then.
    connect(&w, &MpvWidget::playbackStarted, this, [&] { logoWhenStarted = w.logoMode(); });
    // Speed 4 lets the 1 s tone end quickly. The later speed() check shows the setting survives
    // the load.
    w.setSpeed(4.0);
    w.loadFile(test::toneFile(1));
    QVERIFY(test::waitUntil([&] { return started.count() == 1; }));
    QVERIFY(!logoWhenStarted);
    QCOMPARE(loading.count(), 1);
    QVERIFY(test::waitUntil([&] { return finished.count() == 1; }));
    QVERIFY(w.logoMode());
    QList<int> seen;
    for (const auto& args : raw)
        seen << args.at(0).toInt();
    // Events must arrive in the order start, loaded, end.
    QVERIFY(seen.indexOf(MPV_EVENT_START_FILE) < seen.indexOf(MPV_EVENT_FILE_LOADED));
    QVERIFY(seen.indexOf(MPV_EVENT_FILE_LOADED) < seen.indexOf(MPV_EVENT_END_FILE));
    QCOMPARE(w.speed(), 4.0);
    w.setVolume(35);
    QCOMPARE(w.volume(), 35); // a blocking read waits for the queued write
    QVERIFY(w.mpvVersion().startsWith(QLatin1String("mpv ")));
    QVERIFY(!w.audioDevices().isEmpty());
}

// Destroys a widget while it is playing and expects no warnings, with both the controller and its
// thread deleted. w_ is reset first so that no other widget is alive during the check.
void TestMpvWidget::shutdownIsClean()
{
    w_.reset();
    g_warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(recordWarnings);
    QPointer<MpvController> ctrl;
    QPointer<QThread> thread;
    {
        auto w = std::make_unique<MpvWidget>(nullptr, QStringLiteral("mpv"));
        // QPointers are taken so that the deletion of the controller and its thread can be seen
        // after the scope closes.
        ctrl = w->controller();
        thread = ctrl->thread();
        w->setSpeed(4.0);
        w->loadFile(test::toneFile(2));
        QSignalSpy started(w.get(), &MpvWidget::playbackStarted);
        QVERIFY(started.wait(5000));
        QVERIFY(thread->isRunning());
    } // destroyed while playing
    // The previous handler is restored before the checks, so any failure output prints normally.
    qInstallMessageHandler(old);
    QVERIFY(ctrl.isNull());   // deleted as its thread finished
    QVERIFY(thread.isNull()); // and the thread itself, after it stopped
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMpvWidget)
#include "tst_mpvwidget.moc"
