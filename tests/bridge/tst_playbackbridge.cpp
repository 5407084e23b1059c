// The bridge's playback side on the real main window and real pages: opening
// an article (audio or video, local or online), the statuses and the page's
// call-backs, the video placement and full screen, the central layout and the
// shortcut filter. The player is a scripted stand-in (no GL); the real player
// runs in tst_listening_e2e.
#include "FakeMediaPlayer.h"
#include "ReferenceService.h"
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "playback/ListeningEngine.h"
#include "playback/VideoEventFilter.h"
#include "settings/SettingsKeys.h"
#include "shell/HarkLayout.h"
#include "shell/MainWindow.h"
#include "shell/WebView.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

using hark::test::FakeMediaPlayer;
using VelDataBase::MediaStatus;

namespace {

// Counts the double clicks delivered to it, so a test can show that a double click made while in
// full screen never arrives at the widget under the mouse.
class DoubleClickCounter : public QWidget
{
public:
    int doubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

} // namespace

// QtTest runs these slots in the order they are declared. The window, its bridge and the one
// player persist for the whole run, so the player's fields carry over from test to test and each
// test clears what it checks. init only reloads the pages.
class TestPlaybackBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void beforeTheFirstArticle();
    void audioOrVideo_data();
    void audioOrVideo();
    void onePlayerForTheRun();
    void statusesEndInThePagesCallbacks();
    void dictationThroughThePage();
    void volumeReachesTheDataPage();
    void videoPlacementAndFullScreen();
    void centralLayout();
    void speedSteps_data();
    void speedSteps();
    void volumeSteps_data();
    void volumeSteps();
    void arrowsNeverReachATextField();
    void spaceActsOncePerPress();
    void typingInThePageIsNotACommand();
    void doubleClickLeavesFullScreenAndIsConsumed();
    void contextMenuOverTheVideo();
    void onlineSourceThroughTheRedirect();

private:
    bool loadFixture(QWebFrame* frame);
    QStringList take(QWebFrame* frame);
    FakeMediaPlayer* player() const;
    WebApi* bridge() const { return m_window->bridge(); }

    // Created in initTestCase and deleted in cleanupTestCase. The window supplies the main and
    // data frames; m_paragraphHost holds the view behind the paragraph frame.
    MainWindow* m_window = nullptr;
    QWidget* m_paragraphHost = nullptr;
    QUrl m_fixture;
    // Counts every call of the factory in the run, including the players made in audioOrVideo's
    // rows, so a later value of 1 means that no test has made a second player.
    int m_playersMade = 0;
};

// Waits up to 10 seconds for loadFinished, and then requires the page to define take. A page that
// fails to load, or loads without the fixture's script, therefore fails init.
bool TestPlaybackBridge::loadFixture(QWebFrame* frame)
{
    QSignalSpy done(frame, &QWebFrame::loadFinished);
    frame->load(m_fixture);
    return done.wait(10000) && frame->evaluateJavaScript("typeof take").toString() == "function";
}

// Returns the calls the fixture page recorded, as strings of name and arguments joined by '|',
// such as "media.play|0". Tests call it once to discard earlier calls before an action, so each
// call returns only the calls made since the last one.
QStringList TestPlaybackBridge::take(QWebFrame* frame)
{
    return frame->evaluateJavaScript("take()").toStringList();
}

// Null until the first initPlay, and also null if the bridge's player is not a FakeMediaPlayer.
FakeMediaPlayer* TestPlaybackBridge::player() const
{
    return qobject_cast<FakeMediaPlayer*>(bridge()->mediaPlayer());
}

void TestPlaybackBridge::initTestCase()
{
    m_fixture =
        QUrl::fromLocalFile(hark::test::sourceDir() + "/tests/bridge/fixtures/player_page.html");
    // The factory must be installed before the window is built, so that every player its bridge
    // makes is a scripted one and is counted.
    WebApi::setMediaPlayerFactory([this] {
        ++m_playersMade;
        return new FakeMediaPlayer();
    });
    m_window = new MainWindow();
    m_window->showNormal();
    m_paragraphHost = new QWidget();
    auto* view = new QWebView(m_paragraphHost);
    // Attaching a bridge with the Paragraph role gives WebApi::paragraphFrame(), which init loads,
    // a view behind it.
    auto* paragraphBridge = new WebApi(view, WebApi::Role::Paragraph);
    paragraphBridge->attachToView(view);
    // The later visibility and geometry checks need the window actually shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Reloading all three frames empties their call logs and restores page variables such as
// videoRect. Bridge state such as the mode is not reset here, which is why tests that change it
// set it back.
void TestPlaybackBridge::init()
{
    for (QWebFrame* f : {WebApi::mainFrame(), WebApi::dataFrame(), WebApi::paragraphFrame()})
        QVERIFY(loadFixture(f));
    // setVideoFullscreen toggles, so the explicit exit is used to leave a full screen that an
    // earlier test ended in.
    if (m_window->isFullScreen())
        bridge()->exitVideoFullscreen();
}

void TestPlaybackBridge::cleanupTestCase()
{
    delete m_window;
    delete m_paragraphHost;
}

// This must stay the first test: it relies on no initPlay having run, and m_playersMade still
// being 0 proves that these calls made no player.
void TestPlaybackBridge::beforeTheFirstArticle()
{
    // No player yet: every playback slot is safe and none makes one.
    WebApi* b = bridge();
    b->pause();
    b->play(3);
    b->setVolume(30);
    b->loadPosition(50);
    b->setDictationIndex(2);
    b->setFillwordIndex(1);
    b->fillwordSuccessAction();
    b->setState("mode", "read");
    b->raiseVideoFrame();
    b->lowerVideoFrame();
    b->setVideoFullscreen("true");
    b->cancelPlay();
    b->resetMedia();
    b->updateVideoFrame();
    QVERIFY(!b->mediaPlayer());
    QVERIFY(!b->videoEventFilter());
    QCOMPARE(m_playersMade, 0);
    QVERIFY(!m_window->isFullScreen());
    // The volume is kept and the data page told, for the player to come.
    QCOMPARE(b->volume(), 30);
    QVERIFY(take(WebApi::dataFrame()).contains("setData|volume|30"));
    // With no player, none of these calls reaches the paragraph page.
    QVERIFY(take(WebApi::paragraphFrame()).isEmpty());
    // Clears the mode set above so later tests do not inherit "read".
    b->setState("mode", "");
}

void TestPlaybackBridge::audioOrVideo_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("source"); // what the player is given
    QTest::newRow("local MP4") << "file:///tmp/lessons/Cours.MP4"
                               << "local"
                               << "" << true << "/tmp/lessons/Cours.MP4";
    QTest::newRow("mp4 only at index 0") << "mp4-cours.mp3"
                                         << "local"
                                         << "" << false << "mp4-cours.mp3";
    QTest::newRow("media type 4") << "file:///tmp/a.mp3"
                                  << "local"
                                  << "4" << true << "/tmp/a.mp3";
    QTest::newRow("bare path") << "/tmp/a.mp3"
                               << "local"
                               << "" << false << "/tmp/a.mp3";
    QTest::newRow("unknown type loads nothing") << "/tmp/b.mp3"
                                                << "stream"
                                                << "" << false << "";
}

// initPlay is called through the page's script, so the test covers the path from page to bridge
// and not only the C++ slot.
void TestPlaybackBridge::audioOrVideo()
{
    QFETCH(QString, src);
    QFETCH(QString, type);
    QFETCH(QString, mediaType);
    QFETCH(bool, video);
    QFETCH(QString, source);
    // The player is shared between rows; without clearing it, the "unknown type" row would still
    // see the previous row's source and could not show that nothing was loaded.
    if (player())
        player()->sourceAddress.clear();
    WebApi::mainFrame()->evaluateJavaScript(
        QString("WebApi.initPlay('%1', '%2', [0, 2000, 5000], '%3');").arg(src, type, mediaType));
    QVERIFY(player());
    QCOMPARE(bridge()->videoMode(), video);
    QCOMPARE(player()->widget()->isVisible(), video);
    const QStringList calls = take(WebApi::mainFrame());
    // Exactly one of hide and show is sent to the page, matching the mode.
    QCOMPARE(calls.contains("media.hideVideoFrame"), !video);
    QCOMPARE(calls.contains("media.showVideoFrame"), video);
    QCOMPARE(player()->source(), source);
    // The page's list arrives as the article's timeline, state reset.
    const hark::ListeningEngine* engine = bridge()->listeningEngine();
    QCOMPARE(engine->timeline().starts(), QList<int>({0, 2000, 5000}));
    QCOMPARE(engine->playState(), QStringLiteral("stop"));
    QCOMPARE(engine->loadPositionState(), QStringLiteral("false"));
}

// Passing a video after an audio file switches the mode, but the bridge keeps its player and event
// filter instead of replacing them.
void TestPlaybackBridge::onePlayerForTheRun()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    VelDataBase::MediaPlayer* first = bridge()->mediaPlayer();
    VideoEventFilter* filter = bridge()->videoEventFilter();
    bridge()->initPlay("/tmp/b.mp4", "local", {0}, "");
    QCOMPARE(bridge()->mediaPlayer(), first);
    QCOMPARE(bridge()->videoEventFilter(), filter);
    QCOMPARE(m_playersMade, 1);
    // The surface is the central layout's second item, over the page.
    HarkLayout* layout = m_window->harkLayout();
    // The layout holds exactly the page view and then the video surface, and the surface is a
    // child of the central widget.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget*>(m_window->view()));
    QCOMPARE(layout->itemAt(1)->widget(), first->widget());
    QCOMPARE(first->widget()->parentWidget(), m_window->centralWidget());
}

void TestPlaybackBridge::statusesEndInThePagesCallbacks()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0, 2000});
    // Old page calls and player log entries are dropped, so only the effects of the three statuses
    // below are compared.
    take(WebApi::mainFrame());
    player()->log.clear();
    emit player()->mediaStatusChanged(MediaStatus::LoadingMedia);
    emit player()->mediaStatusChanged(MediaStatus::LoadedMedia);
    emit player()->mediaStatusChanged(MediaStatus::LoadedMedia);
    // Each LoadedMedia, the repeated one included, yields the full triple, while LoadingMedia
    // yields only loadingStart.
    const QStringList triple{"media.loadingEnd", "media.play|0", "media.highlight|0"};
    QCOMPARE(take(WebApi::mainFrame()), QStringList{"media.loadingStart"} + triple + triple);
    // The page's media.play(0) came back to the bridge's play each time.
    QCOMPARE(player()->log, QStringList({"paused 0", "paused 0"}));
    QCOMPARE(take(WebApi::paragraphFrame()),
             QStringList({"paragraph.setPlayState|pause", "paragraph.setPlayState|pause"}));
    QCOMPARE(bridge()->listeningEngine()->playState(), QStringLiteral("play"));
}

void TestPlaybackBridge::dictationThroughThePage()
{
    m_window->preferenceStore()->setValue(hark::keys::PlayRepeatTimes, "2");
    bridge()->initPlay("/tmp/a.mp3", "local", {0, 2000, 5000});
    WebApi::mainFrame()->evaluateJavaScript("WebApi.setState('mode', 'dictation');");
    QCOMPARE(bridge()->listeningEngine()->dictationGapMs(), 1500); // from the settings
    // The 30 ms gap keeps the delayed replay of the sentence within QTRY_VERIFY's wait.
    bridge()->listeningEngine()->setDictationGapMs(30);
    emit player()->durationChanged(10);
    emit player()->mediaStatusChanged(MediaStatus::LoadingMedia);
    take(WebApi::mainFrame());
    // The player reports in milliseconds, then in whole seconds.
    emit player()->positionChangedMs(1000);
    emit player()->positionChanged(1);
    emit player()->positionChangedMs(2000);
    emit player()->positionChanged(2);
    QStringList got;
    // The replay comes after the dictation gap, so calls are gathered over several polls until all
    // four have arrived.
    QTRY_VERIFY((got += take(WebApi::mainFrame()), got.size() >= 4));
    QCOMPARE(got, QStringList({"media.setPlaying|10", "media.setPlaying|20", "media.play|0",
                               "article.setPlayTimes|0|1"}));
    player()->log.clear();
    // The second arrival at the 2000 ms boundary reaches the two plays set above. The bridge
    // pauses, resets the count to 0 and seeks back to sentence 0's start at 0 ms.
    emit player()->positionChangedMs(2000);
    emit player()->positionChanged(2);
    QCOMPARE(take(WebApi::mainFrame()),
             QStringList({"media.pause", "article.setPlayTimes|0|0", "media.setPlaying|20"}));
    QCOMPARE(player()->log, QStringList({"paused 1", "seek 0"}));
    QCOMPARE(bridge()->listeningEngine()->playState(), QStringLiteral("pause"));
    // The mode lives in the bridge, which init does not reset.
    WebApi::mainFrame()->evaluateJavaScript("WebApi.setState('mode', 'read');");
}

void TestPlaybackBridge::volumeReachesTheDataPage()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    // One call from the page updates the player and the bridge's copy, and sends exactly one
    // setData to the data page.
    WebApi::mainFrame()->evaluateJavaScript("WebApi.setVolume(40);");
    QCOMPARE(player()->volume(), 40);
    QCOMPARE(bridge()->volume(), 40);
    QCOMPARE(take(WebApi::dataFrame()), QStringList{"setData|volume|40"});
}

void TestPlaybackBridge::videoPlacementAndFullScreen()
{
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    QWidget* surface = player()->widget();
    // Placements alternate one pixel right and left of the page's rectangle.
    const int firstX = surface->geometry().x();
    // Both values are accepted because which side comes first depends on how many placements came
    // before.
    QVERIFY(firstX == 41 || firstX == 39);
    QCOMPARE(surface->geometry().size(), QSize(320, 180));
    QCOMPARE(surface->geometry().y(), 30);
    bridge()->updateVideoFrame();
    QCOMPARE(surface->geometry().x(), firstX == 41 ? 39 : 41);
    bridge()->updateVideoFrame();
    QCOMPARE(surface->geometry().x(), firstX);
    // A rectangle that is not four numbers leaves the surface in place.
    const QRect placed = surface->geometry();
    WebApi::mainFrame()->evaluateJavaScript("videoRect = '1,2,3';");
    bridge()->updateVideoFrame();
    QCOMPARE(surface->geometry(), placed);
    // Each part is cut to a whole number and a part that is not a number counts as 0, so 20.5
    // becomes y 20 and "abc" becomes width 0; the rectangle is applied, not rejected.
    WebApi::mainFrame()->evaluateJavaScript("videoRect = '10.9,20.5,abc,99';");
    bridge()->updateVideoFrame();
    QCOMPARE(surface->geometry().y(), 20);
    QCOMPARE(surface->geometry().width(), 0);

    // Full screen covers the window without asking the page.
    take(WebApi::mainFrame());
    // Entering full screen hides the menu bar, shows captions and stretches the surface over the
    // whole window.
    bridge()->setVideoFullscreen("true");
    QVERIFY(m_window->isFullScreen());
    QVERIFY(!m_window->menuBar()->isVisible());
    QVERIFY(player()->captionsVisible);
    QCOMPARE(surface->geometry(), QRect(0, 0, m_window->width(), m_window->height()));
    QVERIFY(!take(WebApi::mainFrame()).contains("media.showVideoFrame"));
    // A second call leaves it, whatever its argument.
    bridge()->setVideoFullscreen("true");
    QVERIFY(!m_window->isFullScreen());
    QVERIFY(m_window->menuBar()->isVisible());
    QVERIFY(!player()->captionsVisible);

    // Raise and lower act on the surface among its siblings.
    bridge()->lowerVideoFrame();
    QCOMPARE(m_window->centralWidget()->children().indexOf(surface), 0);
    bridge()->raiseVideoFrame();
    QCOMPARE(m_window->centralWidget()->children().last(), surface);
}

void TestPlaybackBridge::centralLayout()
{
    // Only the page: it gets the whole rectangle and the bridge is never asked.
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    take(WebApi::mainFrame());
    QWidget host;
    QWidget page;
    // A layout outside the window, used to check the single-item case without touching the
    // window's own layout.
    HarkLayout single;
    single.setBridge(bridge());
    host.setLayout(&single);
    single.addWidget(&page);
    single.setGeometry(QRect(5, 6, 700, 500));
    QCOMPARE(page.geometry(), QRect(5, 6, 700, 500));
    QVERIFY(take(WebApi::mainFrame()).isEmpty());
    // Indexes outside 0 to count-1 return null from both itemAt and takeAt, and takeAt removes
    // nothing.
    QCOMPARE(single.itemAt(-1), nullptr);
    QCOMPARE(single.itemAt(1), nullptr);
    QCOMPARE(single.takeAt(3), nullptr);
    QCOMPARE(single.count(), 1);
    // With only the page, both size hint and minimum size come out as 600 by 400.
    QCOMPARE(single.sizeHint(), QSize(600, 400));
    QCOMPARE(single.minimumSize(), QSize(600, 400));

    // Both items: every pass places the video once.
    HarkLayout* layout = m_window->harkLayout();
    // One setGeometry pass with both items gives the page the whole rectangle and asks the page
    // for the video's place exactly once.
    layout->setGeometry(QRect(0, 0, 800, 600));
    QCOMPARE(take(WebApi::mainFrame()).count("media.showVideoFrame"), 1);
    QCOMPARE(m_window->view()->geometry(), QRect(0, 0, 800, 600));
    // A window resize lays the video out again.
    const QSize before = m_window->centralWidget()->size();
    m_window->resize(m_window->width() + 40, m_window->height());
    QStringList calls;
    // The resize is laid out after control returns to the event loop, so the calls are collected
    // while polling.
    QTRY_VERIFY((calls += take(WebApi::mainFrame()), calls.contains("media.showVideoFrame")));
    QVERIFY(m_window->centralWidget()->size() != before);
}

// Near normal speed a step is 0.02 (1.0 goes to 0.98), and from 1.4 up it is 0.05. A step that
// would pass 1.0 stops on it, as in 0.985 + 0.02, and one below 0 stops at 0, as in 0.01 - 0.02.
void TestPlaybackBridge::speedSteps_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("up snaps to normal") << true << 0.985 << 1.0;
    QTest::newRow("down from normal") << false << 1.0 << 0.98;
    QTest::newRow("down stops at 0") << false << 0.01 << 0.0;
    QTest::newRow("up from 1.4 in large steps") << true << 1.4 << 1.45;
    QTest::newRow("down from 1.5") << false << 1.5 << 1.45;
    QTest::newRow("down snaps to normal") << false << 1.015 << 1.0;
}

void TestPlaybackBridge::speedSteps()
{
    QFETCH(bool, up);
    QFETCH(double, from);
    QFETCH(double, to);
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    player()->speedFactor = from;
    // The key goes to a line edit outside the main window, so a speed step is caught
    // application-wide and not only in the page.
    QLineEdit field;
    field.show();
    QTest::keyClick(&field, up ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier);
    // Steps are floating point sums, so near values are compared with a tolerance, while landing
    // on normal speed must give exactly 1.0.
    QVERIFY(qAbs(player()->speedFactor - to) < 1e-9);
    if (to == 1.0)
        QCOMPARE(player()->speedFactor, 1.0); // exactly
    // Other modifiers are not a speed step.
    player()->speedFactor = from;
    // Only Ctrl alone counts; adding Shift leaves the speed unchanged.
    QTest::keyClick(&field, up ? Qt::Key_Up : Qt::Key_Down,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(player()->speedFactor, from);
}

// The step is a fraction of 100 that shrinks with the level: 10 at 80, 5 at 30, and 2.5 at 10,
// where 10 + 2.5 ends on 13. The result stays within 0 to 100, so 2 - 2.5 gives 0.
void TestPlaybackBridge::volumeSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("to");
    QTest::newRow("loud: tenths") << 80 << true << 90;
    QTest::newRow("top stays 100") << 100 << true << 100;
    QTest::newRow("middle: twentieths") << 30 << false << 25;
    QTest::newRow("quiet: fortieths") << 10 << true << 13;
    QTest::newRow("bottom stays 0") << 2 << false << 0;
}

void TestPlaybackBridge::volumeSteps()
{
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    player()->volumeLevel = from;
    QTest::keyClick(m_window->view(), up ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(player()->volumeLevel, to);
    // Only while the video is shown.
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    QTest::keyClick(m_window->view(), up ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(player()->volumeLevel, to);
}

void TestPlaybackBridge::arrowsNeverReachATextField()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    take(WebApi::mainFrame());
    QLineEdit field("abcdef");
    field.show();
    field.setCursorPosition(3);
    // Left and Right are taken before the line edit sees them: its cursor stays at 3, and the page
    // gets one sentence step for each press.
    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Right);
    QTest::keyClick(&field, Qt::Key_Right);
    QCOMPARE(field.cursorPosition(), 3);
    QCOMPARE(take(WebApi::mainFrame()),
             QStringList({"media.previousSentence", "media.nextSentence", "media.nextSentence"}));
    // Other keys still reach it.
    QTest::keyClick(&field, Qt::Key_Home);
    QCOMPARE(field.cursorPosition(), 0);
}

void TestPlaybackBridge::spaceActsOncePerPress()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    QWidget window;
    auto* target = new QWidget(&window);
    target->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    target->setFocus();
    // The test starts from paused so that one toggle shows as false; acting twice on one press
    // would leave it true.
    player()->paused = true;
    // Through the window, as the window system delivers it: the press passes
    // the window, the focused widget and its parents, and acts once.
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(player()->paused, false);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(player()->paused, true);
    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(player()->paused, false);
}

void TestPlaybackBridge::typingInThePageIsNotACommand()
{
    bridge()->initPlay("/tmp/a.mp3", "local", {0});
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_window->view()->setFocus();
    WebApi::mainFrame()->evaluateJavaScript("document.getElementById('field').focus();");
    // The attribute follows focus moving into the page's field only after events are processed,
    // hence the polling.
    QTRY_VERIFY(m_window->view()->testAttribute(Qt::WA_InputMethodEnabled));
    player()->paused = true;
    const Qt::WindowFlags flags = m_window->windowFlags();
    // While a page text field has focus, Space and letters are typed into it; the player stays
    // paused and the window flags do not change.
    QTest::keyClicks(m_window->view(), "tu t");
    QCOMPARE(WebApi::mainFrame()
                 ->evaluateJavaScript("document.getElementById('field').value")
                 .toString(),
             QStringLiteral("tu t"));
    QCOMPARE(player()->paused, true);
    QCOMPARE(m_window->windowFlags(), flags);
    // Outside a text field Space is the play/pause key again.
    WebApi::mainFrame()->evaluateJavaScript("document.getElementById('field').blur();");
    QTRY_VERIFY(!m_window->view()->testAttribute(Qt::WA_InputMethodEnabled));
    QTest::keyClick(m_window->view(), Qt::Key_Space);
    QCOMPARE(player()->paused, false);
}

void TestPlaybackBridge::doubleClickLeavesFullScreenAndIsConsumed()
{
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    bridge()->setVideoFullscreen("true");
    QVERIFY(m_window->isFullScreen());
    // A widget outside the main window shows that a double click made anywhere leaves full screen,
    // and the click is not delivered.
    DoubleClickCounter other;
    other.show();
    QTest::mouseDClick(&other, Qt::LeftButton);
    QCOMPARE(other.doubleClicks, 0);
    QVERIFY(!m_window->isFullScreen());
    QVERIFY(m_window->menuBar()->isVisible());
}

void TestPlaybackBridge::contextMenuOverTheVideo()
{
    bridge()->initPlay("/tmp/film.mp4", "local", {0});
    QWidget* surface = player()->widget();
    VideoEventFilter* filter = bridge()->videoEventFilter();
    const QPoint at = surface->mapToGlobal(QPoint(10, 10));
    // The event is sent straight to the surface, carrying the global point where the menu must
    // appear.
    QContextMenuEvent onVideo(QContextMenuEvent::Mouse, QPoint(10, 10), at);
    QApplication::sendEvent(surface, &onVideo);
    QMenu* menu = filter->menu();
    QVERIFY(menu);
    QStringList labels;
    for (QAction* a : menu->actions())
        labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The separator takes index 3, so next sentence is action 5 and previous sentence is action 4.
    QCOMPARE(labels, QStringList({"全屏显示", "退出全屏 (ESC)", "播放 / 暂停 (Space)", "-",
                                  "上一句 (←)", "下一句 (→)"}));
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), at);
    menu->hide();
    // Elsewhere the menu is not shown, and it is built only once.
    QContextMenuEvent onPage(QContextMenuEvent::Mouse, QPoint(5, 5),
                             m_window->view()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(m_window->view(), &onPage);
    // The filter keeps the same menu object across events.
    QCOMPARE(filter->menu(), menu);
    QVERIFY(!menu->isVisible());
    // The entries: next and previous sentence go to the page.
    take(WebApi::mainFrame());
    menu->actions().at(5)->trigger();
    menu->actions().at(4)->trigger();
    QCOMPARE(take(WebApi::mainFrame()),
             QStringList({"media.nextSentence", "media.previousSentence"}));
}

void TestPlaybackBridge::onlineSourceThroughTheRedirect()
{
    hark::test::ReferenceService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QString redirecting = service.baseUrl().toString() + "/media/redirect/art-hotel";
    // An "online" source is loaded only after its redirect is followed; the player then gets the
    // target address, with its key still percent-encoded.
    bridge()->initPlay(redirecting, "online", {0});
    // Loading waits for the redirect: the player gets its target.
    QTRY_VERIFY(player()->source().contains("/media/art-hotel.mp3?key="));
    QVERIFY(player()->source().contains("%2f"));

    // A slow answer for an earlier article must not replace the next one.
    QVERIFY(service.setFault("/media/redirect/art-velo", "delay", {{"ms", 1500}}));
    bridge()->initPlay(service.baseUrl().toString() + "/media/redirect/art-velo", "online", {0});
    bridge()->initPlay("file:///tmp/now.mp3", "local", {0});
    QCOMPARE(player()->source(), QStringLiteral("/tmp/now.mp3"));
    QTest::qWait(2500);
    QCOMPARE(player()->source(), QStringLiteral("/tmp/now.mp3"));
}

// Builds the application object the widgets need and runs the slots above in declaration order.
QTEST_MAIN(TestPlaybackBridge)
#include "tst_playbackbridge.moc"
