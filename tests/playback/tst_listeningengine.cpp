// The listening engine's rules, driven deterministically: whole-second
// position reports fed in by hand, a scripted player, and a page stand-in
// that records every script call and answers "media.play(0);",
// "media.play();" and "media.pause();" by calling back into the engine, as
// the pages do.
#include "FakeMediaPlayer.h"
#include "playback/ListeningEngine.h"
#include "playback/ScriptSink.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using hark::ListeningEngine;
using hark::ScriptSink;
using hark::test::FakeMediaPlayer;
using VelDataBase::MediaStatus;

namespace {

// Stands in for the web pages the engine scripts. Each script is recorded into calls. When player
// is set, the script is also mirrored into the player's log so that player actions and scripts can
// be compared in one ordered list. The three page-frame play/pause scripts are fed back into the
// engine synchronously, inside the engine's own call, so a test sees the full chain a real page
// would cause.
class PageStandIn : public ScriptSink
{
public:
    // When null, page scripts are still recorded but nothing calls back; statusCalls relies on
    // this to see the raw calls only.
    ListeningEngine* engine = nullptr;
    FakeMediaPlayer* player = nullptr; // its log is interleaved with the calls
    // Every script in order, with a frame prefix for paragraph and data frames; tests clear it
    // between steps so each comparison sees only the latest step's output.
    QStringList calls;

    // Builds the script, records it, mirrors it, then possibly re-enters the engine. Recording
    // happens before the callback, so a callback's own scripts appear after the script that caused
    // them.
    void runScript(Frame frame, const QString& tmpl, const QStringList& values) override
    {
        // QString::arg replaces the lowest-numbered remaining placeholder each time. A template
        // with %1 and %2 and values {"0", "1"} becomes the script with '0' then '1', filled in the
        // order the values are given.
        QString script = tmpl;
        for (const QString& v : values)
            script = script.arg(v);
        // Page scripts stay bare; other frames get a prefix containing '>', which pageCalls uses
        // to drop them.
        const QString prefix = frame == Frame::Page        ? QString()
                               : frame == Frame::Paragraph ? QStringLiteral("paragraph> ")
                                                           : QStringLiteral("data> ");
        calls << prefix + script;
        // Percent reports are left out of the player log so log comparisons are not disturbed by a
        // setPlaying on every position report.
        if (player && !script.startsWith(QLatin1String("media.setPlaying")))
            player->log << QStringLiteral("> ") + prefix + script;
        // Only page-frame scripts drive the engine. Paragraph and data frame scripts are recorded
        // only.
        if (frame != Frame::Page || !engine)
            return;
        // "media.play();" maps to play(-1), which playSeeks shows is the no-seek form, while
        // "media.play(0);" passes position 0.
        if (script == QLatin1String("media.play(0);"))
            engine->play(0);
        else if (script == QLatin1String("media.play();"))
            engine->play(-1);
        else if (script == QLatin1String("media.pause();"))
            engine->pause();
    }
    // The page calls only, without the percent reports.
    QStringList pageCalls() const
    {
        // Drops setPlaying reports and any script containing '>', which excludes every paragraph
        // and data frame script because of their prefixes.
        QStringList out;
        for (const QString& c : calls)
            if (!c.startsWith(QLatin1String("media.setPlaying")) && !c.contains(QLatin1Char('>')))
                out << c;
        return out;
    }
};

} // namespace

// Drives ListeningEngine with hand-fed reports. QtTest calls init before and cleanup after every
// slot, and every row of a data-driven slot, so each case starts with a fresh engine and player.
class TestListeningEngine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Each _data slot builds a table of rows; QtTest runs the matching slot once per row, and
    // QFETCH reads that row's columns.
    void highlightRule_data();
    void highlightRule();
    void percentReports();
    void statusCalls();
    void dictationHearsTheTargetCount();
    void dictationTargetNeverReached_data();
    void dictationTargetNeverReached();
    void dictationGapKeepsTheInterfaceRunning();
    void pauseDuringGapCancelsTheResume();
    void otherActionsDuringGapCancelIt_data();
    void otherActionsDuringGapCancelIt();
    void fillwordStopsAndAdvances();
    void fillwordSuccessAtTheEnd_data();
    void fillwordSuccessAtTheEnd();
    void sentenceLoop();
    void endOfMedium_data();
    void endOfMedium();
    void playSeeks_data();
    void playSeeks();
    void loadPosition_data();
    void loadPosition();
    void enteringReadMode();
    void indexSetters();
    void withoutPlayer();
    void reportsOfThePreviousMediumAreIgnored();

    // Boundaries decided from millisecond reports and the boundary timer.
    void preciseHighlightAheadOfTheReports();
    void preciseStops_data();
    void preciseStops();
    void preciseTimerFollowsTheSpeed();
    void preciseStopBetweenSteppedReadings_data();
    void preciseStopBetweenSteppedReadings();
    void preciseTimerDisarmed_data();
    void preciseTimerDisarmed();
    void preciseRepeatsOnlyOnWholeSeconds();

private:
    // Starts an article with sentence starts in milliseconds and a duration in seconds. The
    // default of 10 s keeps the 0, 2000, 5000 ms tables inside the medium.
    void open(const QList<int>& starts, qlonglong duration = 10);
    // Whole-second report, as opposed to positionChangedMs; with starts in milliseconds, report(2)
    // reaches a start at 2000 ms.
    void report(qlonglong seconds) { m_engine->positionChanged(seconds); }

    // Held by value and handed to every engine by address, so it must outlive them; it is reset in
    // place in init.
    PageStandIn m_page;
    FakeMediaPlayer* m_player = nullptr;
    ListeningEngine* m_engine = nullptr;
};

void TestListeningEngine::init()
{
    // Assigning a fresh object empties calls and nulls both pointers while keeping the address the
    // new engine is given below.
    m_page = PageStandIn();
    m_player = new FakeMediaPlayer();
    m_engine = new ListeningEngine(&m_page);
    m_engine->setPlayer(m_player);
    // A 20 ms dictation gap keeps the QTRY waits short; tests that need a longer gap set their
    // own.
    m_engine->setDictationGapMs(20);
    // The page is wired only after the engine has its player, so callbacks always reach a fully
    // set-up engine.
    m_page.engine = m_engine;
    m_page.player = m_player;
}

void TestListeningEngine::cleanup()
{
    // The engine is deleted before the player it was given.
    delete m_engine;
    delete m_player;
}

void TestListeningEngine::open(const QList<int>& starts, qlonglong duration)
{
    // The engine ignores reports between startArticle and the loading status below, as
    // reportsOfThePreviousMediumAreIgnored shows.
    m_engine->startArticle(starts);
    m_engine->setDuration(duration);
    m_engine->mediaStatusChanged(MediaStatus::LoadingMedia); // the medium has started
    // Everything the set-up produced is discarded, so each test checks only the output of its own
    // steps.
    m_page.calls.clear();
    m_player->log.clear();
}

void TestListeningEngine::highlightRule_data()
{
    // The mode, repeat and loadPosition columns are passed to the engine as strings, exactly as
    // the pages send them.
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("loadPosition");
    // For each report, in order, the highlight it issues ("" for none).
    QTest::addColumn<QStringList>("highlights");
    // Starts at 0, 2 and 5 s. In read mode, reports 0 and 1 issue nothing, 2 highlights sentence
    // 1, 3 and 4 nothing, and 5 highlights 2. Reports 6 and 7 repeat '2', because the last
    // sentence's highlight is repeated on every report.
    const QList<int> table{0, 2000, 5000};
    QTest::newRow("read") << table << "read"
                          << ""
                          << "false" << QStringList{"", "", "1", "", "", "2", "2", "2"};
    // With no sentences every report highlights '-1'.
    QTest::newRow("empty list") << QList<int>() << "read"
                                << ""
                                << "false" << QStringList{"-1", "-1", "-1"};
    // Starts at 3 and 6 s: report 0 lies before the first start and highlights '-1'. Reports 3 and
    // 6 highlight '0' and '1', and report 7 repeats '1' as the last sentence.
    QTest::newRow("before the first start")
        << QList<int>{3000, 6000} << "read"
        << ""
        << "false" << QStringList{"-1", "", "", "0", "", "", "1", "1"};
    // With loadPosition "true", dictation follows the same highlights as read at 2 and 5 s.
    QTest::newRow("repositioning in dictation") << table << "dictation"
                                                << ""
                                                << "true" << QStringList{"", "", "1", "", "", "2"};
    QTest::newRow("other mode follows nothing") << table << "listen"
                                                << ""
                                                << "false" << QStringList{"", "", "", "", "", ""};
}

void TestListeningEngine::highlightRule()
{
    QFETCH(QList<int>, starts);
    QFETCH(QString, mode);
    QFETCH(QString, repeat);
    QFETCH(QString, loadPosition);
    QFETCH(QStringList, highlights);
    m_engine->setState("mode", mode);
    m_engine->setState("repeat", repeat);
    // A 20 s duration keeps all eight reports inside the medium; the percent reports they cause
    // are filtered out by pageCalls.
    open(starts, 20);
    // Set after open, so the state is in force for the reports and not disturbed by the set-up.
    m_engine->setLoadPositionState(loadPosition);
    for (int s = 0; s < highlights.size(); ++s) {
        // Cleared for every report so each expected entry is checked against that report's output
        // alone.
        m_page.calls.clear();
        report(s);
        const QStringList expected =
            highlights.at(s).isEmpty()
                ? QStringList()
                : QStringList{"media.highlight('" + highlights.at(s) + "');"};
        // An empty entry expects no page call at all, not an empty highlight.
        QCOMPARE(m_page.pageCalls(), expected);
    }
    // Highlighting must never move the player, whatever the row.
    QVERIFY(m_player->log.filter("seek").isEmpty());
}

void TestListeningEngine::percentReports()
{
    // 30 of 120 s is 25 percent. The setPlaying report is the first call a report makes, hence
    // value(0).
    open({0}, 120);
    report(30);
    QCOMPARE(m_page.calls.value(0), QStringLiteral("media.setPlaying('25');"));
    // 119 of 120 s is 99.2 percent, reported as '99', so the last second before the end never
    // shows 100.
    report(119);
    QCOMPARE(m_page.calls.filter("setPlaying").last(), QStringLiteral("media.setPlaying('99');"));
    // Before the duration is known nothing happens at all.
    open({0, 2000}, 0);
    m_engine->setState("mode", "read");
    m_page.calls.clear();
    report(3);
    QVERIFY(m_page.calls.isEmpty());
}

void TestListeningEngine::statusCalls()
{
    m_page.engine = nullptr; // only the calls themselves
    open({0});
    // The earlier loading status from open was cleared, so this one must produce loadingStart
    // again.
    m_engine->mediaStatusChanged(MediaStatus::LoadingMedia);
    // LoadedMedia yields loadingEnd, play(0) and an unquoted highlight(0), in that order. The
    // buffering pair follows, and the cast value 7 adds no call.
    m_engine->mediaStatusChanged(MediaStatus::LoadedMedia);
    m_engine->mediaStatusChanged(MediaStatus::BufferingMedia);
    m_engine->mediaStatusChanged(MediaStatus::BufferedMedia);
    m_engine->mediaStatusChanged(static_cast<MediaStatus>(7));
    QCOMPARE(m_page.calls, QStringList({"media.loadingStart();", "media.loadingEnd();",
                                        "media.play(0);", "media.highlight(0);",
                                        "media.bufferingStart();", "media.bufferingEnd();"}));
}

void TestListeningEngine::dictationHearsTheTargetCount()
{
    // Mode and target are set before open, so the article starts in dictation with a target of
    // three hearings.
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget("3");
    open({0, 2000, 5000});
    m_engine->play(0);
    // Clears what play(0) logged, so the loop compares only what the boundaries cause.
    m_player->log.clear();
    report(1);
    QVERIFY(m_page.pageCalls().isEmpty());

    for (int hearing = 1; hearing <= 2; ++hearing) {
        m_player->log.clear();
        m_page.calls.clear();
        // A whole-second report at 2 s crosses the start of sentence 1, which ends sentence 0 and
        // counts one hearing of it.
        report(2); // the next sentence has begun: the first one ended
        QCOMPARE(m_engine->repeatCounter(), hearing);
        QVERIFY(m_engine->dictationGapPending());
        // The engine pauses the player itself, with no page pause script. The paragraph is told
        // 'play' while the engine's own state reads 'pause'.
        QCOMPARE(m_player->log,
                 QStringList({"paused 1", "> paragraph> paragraph.setPlayState('play');"}));
        QCOMPARE(m_engine->playState(), QStringLiteral("pause"));
        // Waits through the event loop for the 20 ms gap timer to fire.
        QTRY_VERIFY(!m_engine->dictationGapPending());
        // After the gap: the page is told to play (and plays), the times are
        // reported, and playback goes back to the sentence start.
        QCOMPARE(
            m_player->log,
            QStringList({"paused 1", "> paragraph> paragraph.setPlayState('play');",
                         "> media.play(0);", "paused 0",
                         "> paragraph> paragraph.setPlayState('pause');",
                         QString("> article.setPlayTimes('0', '%1');").arg(hearing), "seek 0"}));
    }
    // Third hearing: the target is reached; wait at the start, counter 0.
    m_player->log.clear();
    // The third hearing reaches the target of 3. The page is told to pause, no gap starts, the
    // counter resets to 0, and the player is left paused at the start of sentence 0.
    report(2);
    QVERIFY(!m_engine->dictationGapPending());
    QCOMPARE(m_engine->repeatCounter(), 0);
    QCOMPARE(m_player->log, QStringList({"> media.pause();", "paused 1",
                                         "> paragraph> paragraph.setPlayState('play');",
                                         "> article.setPlayTimes('0', '0');", "seek 0"}));
    QVERIFY(m_player->paused);
    QCOMPARE(m_engine->currentIndex(), 0);
}

void TestListeningEngine::dictationTargetNeverReached_data()
{
    QTest::addColumn<QString>("target");
    // Each row's target is expected never to end the repetition. Four hearings pass any target of
    // 3, so "03" must not act as 3.
    QTest::newRow("0") << "0";
    QTest::newRow("leading zero") << "03";
    QTest::newRow("empty") << "";
}

void TestListeningEngine::dictationTargetNeverReached()
{
    QFETCH(QString, target);
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget(target);
    open({0, 2000, 5000});
    for (int hearing = 1; hearing <= 4; ++hearing) {
        report(2);
        QCOMPARE(m_engine->repeatCounter(), hearing);
        // Every hearing opens a gap and the loop waits for it to close before the next report.
        QVERIFY(m_engine->dictationGapPending());
        QTRY_VERIFY(!m_engine->dictationGapPending());
    }
    // Without a reachable target the page is never asked to pause.
    QVERIFY(!m_page.calls.contains("media.pause();"));
}

void TestListeningEngine::dictationGapKeepsTheInterfaceRunning()
{
    // The real default gap, so the event loop's behaviour during a full-length gap is observed.
    m_engine->setDictationGapMs(ListeningEngine::kDefaultDictationGapMs);
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget("3");
    open({0, 2000, 5000});
    // A 50 ms timer that counts its ticks shows whether the event loop keeps running while the gap
    // is pending.
    int ticks = 0;
    QTimer painter;
    connect(&painter, &QTimer::timeout, [&] { ++ticks; });
    painter.start(50);
    QElapsedTimer clock;
    clock.start();
    report(2);
    // The report returns at once and the event loop runs through the gap.
    QVERIFY(clock.elapsed() < 1000);
    // A report that arrives during the gap does not count the sentence again.
    report(2);
    // The second report at 2 s arrives during the gap and leaves the count at 1.
    QCOMPARE(m_engine->repeatCounter(), 1);
    QVERIFY(!m_page.calls.contains("media.play(0);"));
    // The resume comes through the event loop. Over 1500 ms must have passed, and at least ten 50
    // ms ticks show that the loop ran during the wait.
    QTRY_VERIFY_WITH_TIMEOUT(m_page.calls.contains("media.play(0);"), 5000);
    QVERIFY(clock.elapsed() >= 1500);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

void TestListeningEngine::pauseDuringGapCancelsTheResume()
{
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget("3");
    // A 200 ms gap gives room to pause before it ends; the later 400 ms wait is twice that.
    m_engine->setDictationGapMs(200);
    open({0, 2000, 5000});
    // Report 4 is the first report after the 2 s start, so it still ends sentence 0 and opens a
    // gap.
    report(4);
    QVERIFY(m_engine->dictationGapPending());
    m_player->log.clear();
    m_engine->pause(); // the learner needs more time to write
    QVERIFY(!m_engine->dictationGapPending());
    // Cancelling the gap still reports the hearing as sentence 0 once and returns to 0 s, leaving
    // the player paused there.
    QCOMPARE(m_player->log, QStringList({"paused 1", "> paragraph> paragraph.setPlayState('play');",
                                         "> article.setPlayTimes('0', '1');", "seek 0"}));
    QTest::qWait(400);
    QVERIFY(!m_page.calls.contains("media.play(0);"));
    QVERIFY(m_player->paused);
    // Play goes on from the sentence start and the count goes on from there.
    m_engine->play(0);
    // After play(0) the next crossing counts from the earlier hearing: 1 becomes 2.
    report(2);
    QCOMPARE(m_engine->repeatCounter(), 2);
}

void TestListeningEngine::otherActionsDuringGapCancelIt_data()
{
    QTest::addColumn<QString>("action");
    // Each row is an action taken while a 100 ms gap is pending; the action must cancel the
    // pending resume.
    QTest::newRow("seek to a sentence") << "dictationIndex";
    QTest::newRow("reposition") << "loadPosition";
    QTest::newRow("new article") << "initPlay";
    QTest::newRow("mode change") << "mode";
}

void TestListeningEngine::otherActionsDuringGapCancelIt()
{
    QFETCH(QString, action);
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget("3");
    m_engine->setDictationGapMs(100);
    open({0, 2000, 5000});
    report(2);
    QVERIFY(m_engine->dictationGapPending());
    if (action == "dictationIndex")
        m_engine->setDictationIndex(2);
    else if (action == "loadPosition")
        m_engine->loadPosition(50);
    else if (action == "initPlay")
        m_engine->startArticle({0, 1000});
    else
        m_engine->setState("mode", "fillword");
    // Cancellation must be immediate, not left for the timer to discover.
    QVERIFY(!m_engine->dictationGapPending());
    m_player->log.clear();
    // 250 ms is well past the 100 ms gap. The log was cleared after the action, so it must stay
    // empty, with no late play(0) or player call.
    QTest::qWait(250);
    QVERIFY(!m_page.calls.contains("media.play(0);"));
    QVERIFY(m_player->log.isEmpty());
}

void TestListeningEngine::fillwordStopsAndAdvances()
{
    m_engine->setState("mode", "fillword");
    open({0, 2000, 5000});
    // Fill-word ignores reports inside the sentence and stops at the next start.
    report(1);
    QVERIFY(m_page.pageCalls().isEmpty());
    report(2);
    QCOMPARE(m_page.pageCalls(), QStringList({"media.pause();", "media.setFillwordState(true);"}));
    QCOMPARE(m_engine->currentIndex(), 0);
    QVERIFY(m_player->paused);

    m_page.calls.clear();
    m_player->log.clear();
    // Success moves to the next sentence, announces it to the page, and plays on without a seek
    // from the current position.
    m_engine->fillwordSuccessAction();
    QCOMPARE(m_engine->currentIndex(), 1);
    QCOMPARE(m_player->log,
             QStringList({"paused 0", "> article.initIndex('1', 'fillword');", "> media.play();",
                          "paused 0", "> paragraph> paragraph.setPlayState('pause');"}));
    // The next boundary is that of sentence 1.
    m_page.calls.clear();
    // Sentence 1 runs from 2 to 5 s, so report 4 is inside it and report 5 stops again.
    report(4);
    QVERIFY(m_page.pageCalls().isEmpty());
    report(5);
    QCOMPARE(m_page.pageCalls(), QStringList({"media.pause();", "media.setFillwordState(true);"}));
}

void TestListeningEngine::fillwordSuccessAtTheEnd_data()
{
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("log");
    // Success on the last sentence, index 2. "repeated" seeks back to 0 s and restarts at sentence
    // 0.
    QTest::newRow("repeated rewinds")
        << "repeated" << 0
        << QStringList{
               "seek 0",          "paused 0", "> article.initIndex('0', 'fillword');",
               "> media.play();", "paused 0", "> paragraph> paragraph.setPlayState('pause');"};
    // Other repeat values ask the page for media.next() and announce index 3, one past the last
    // sentence, without a seek.
    QTest::newRow("otherwise the next article")
        << "repeat" << 3
        << QStringList{
               "> media.next();", "paused 0", "> article.initIndex('3', 'fillword');",
               "> media.play();", "paused 0", "> paragraph> paragraph.setPlayState('pause');"};
}

void TestListeningEngine::fillwordSuccessAtTheEnd()
{
    QFETCH(QString, repeat);
    QFETCH(int, index);
    QFETCH(QStringList, log);
    m_engine->setState("mode", "fillword");
    m_engine->setState("repeat", repeat);
    open({0, 2000, 5000});
    // Puts the engine on the last sentence so the success hits the end of the list.
    m_engine->setFillwordIndex(2);
    m_player->log.clear();
    m_engine->fillwordSuccessAction();
    QCOMPARE(m_engine->currentIndex(), index);
    QCOMPARE(m_player->log, log);
}

void TestListeningEngine::sentenceLoop()
{
    // Read mode with a sentence loop.
    m_engine->setState("mode", "read");
    m_engine->setState("repeat", "repeatSen");
    open({0, 2000, 5000});
    // Sentence 1 runs from 2 to 5 s.
    m_engine->setPlayIndex(1);
    // Report 3 is still inside sentence 1.
    report(3);
    QVERIFY(m_player->log.isEmpty());
    // Report 5 crosses the end of sentence 1, so the engine seeks back to 2 s, its start, without
    // issuing a highlight.
    report(5);
    QCOMPARE(m_player->log, QStringList({"seek 2"}));
    QCOMPARE(m_page.pageCalls(), QStringList()); // the highlight stays
    QCOMPARE(m_engine->currentIndex(), 1);
    // The last sentence ends with the medium, not at a boundary.
    m_engine->setPlayIndex(2);
    m_player->log.clear();
    report(9);
    QVERIFY(m_player->log.isEmpty());
}

void TestListeningEngine::endOfMedium_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<QString>("playState");
    // The player is restarted from 0 s, then moved to 5 s, the start of sentence 2, before the
    // paragraph is told 'pause'. Several rows expect this sequence.
    const QStringList replayLast{"seek 0", "paused 0", "seek 5", "paused 0",
                                 "> paragraph> paragraph.setPlayState('pause');"};
    // Read mode tells the page the medium ended and goes to "stop"; the body then checks the
    // restart.
    QTest::newRow("read ends") << "read"
                               << ""
                               << "3" << 2 << QStringList{"> media.playEnd();"} << 2 << 0 << "stop";
    // Fill-word with "repeated" pauses through the page at the end and goes to "pause", not
    // "stop".
    QTest::newRow("fillword pauses") << "fillword"
                                     << "repeated"
                                     << "3" << 2
                                     << QStringList{"> media.pause();", "paused 1",
                                                    "> paragraph> paragraph.setPlayState('play');"}
                                     << 2 << 0 << "pause";
    // This repeat value, with target 1, expects no output at all and the state "stop".
    QTest::newRow("dictation sentence repeat stops")
        << "dictation"
        << "repeateSen"
        << "1" << 2 << QStringList() << 2 << 0 << "stop";
    // Target 1 is reached on the first hearing and repeat "repeat" asks for the next article. The
    // last sentence is still replayed and counted once.
    QTest::newRow("dictation, list goes on") << "dictation"
                                             << "repeat"
                                             << "1" << 2
                                             << QStringList{"> media.next();"} + replayLast +
                                                    QStringList{"> article.setPlayTimes('2', '1');"}
                                             << 2 << 1 << "play";
    // Target 1 with "repeated" restarts the article in dictation: index 0, counter 0, times
    // reported as sentence 0.
    QTest::newRow("dictation, article again")
        << "dictation"
        << "repeated"
        << "1" << 2
        << QStringList{"> article.initDictation(0);",
                       "seek 0",
                       "paused 0",
                       "paused 0",
                       "> paragraph> paragraph.setPlayState('pause');",
                       "> article.setPlayTimes('0', '0');"}
        << 0 << 0 << "play";
    // Target 3 not reached: the last sentence is replayed and the hearing counted as 1.
    QTest::newRow("dictation, target not yet reached")
        << "dictation"
        << "repeated"
        << "3" << 2 << replayLast + QStringList{"> article.setPlayTimes('2', '1');"} << 2 << 1
        << "play";
    // An empty repeat value replays like an unreached target, even with target 1.
    QTest::newRow("dictation, other repeat state")
        << "dictation"
        << ""
        << "1" << 2 << replayLast + QStringList{"> article.setPlayTimes('2', '1');"} << 2 << 1
        << "play";
}

void TestListeningEngine::endOfMedium()
{
    QFETCH(QString, mode);
    QFETCH(QString, repeat);
    QFETCH(QString, target);
    QFETCH(int, index);
    QFETCH(QStringList, log);
    QFETCH(int, indexAfter);
    QFETCH(int, counterAfter);
    QFETCH(QString, playState);
    m_engine->setState("mode", mode);
    m_engine->setState("repeat", repeat);
    m_engine->setRepeatTarget(target);
    open({0, 2000, 5000});
    // Every row starts from the last sentence, index 2.
    m_engine->setPlayIndex(index);
    m_engine->mediaStatusChanged(MediaStatus::EndOfMedia);
    QCOMPARE(m_player->log, log);
    QCOMPARE(m_engine->currentIndex(), indexAfter);
    QCOMPARE(m_engine->repeatCounter(), counterAfter);
    QCOMPARE(m_engine->playState(), playState);
    // Only read mode marks a restart as pending after the end.
    if (mode == "read") {
        // The next play starts the medium again from 0.
        QVERIFY(m_engine->restartPending());
        m_player->log.clear();
        m_engine->play(0);
        // The restart seeks to 0 s before unpausing, whatever position play was given.
        QCOMPARE(m_player->log.mid(0, 3), QStringList({"seek 0", "paused 0", "paused 0"}));
        QVERIFY(!m_engine->restartPending());
    }
}

void TestListeningEngine::playSeeks_data()
{
    QTest::addColumn<QString>("click");
    QTest::addColumn<qlonglong>("position");
    QTest::addColumn<QStringList>("seeks");
    // With click "true" the position is in milliseconds and seeks in whole seconds, truncated:
    // 4500 gives 4 and 999 gives 0. 0 still seeks.
    QTest::newRow("ms 4500") << "true" << 4500LL << QStringList{"seek 4"};
    QTest::newRow("ms 999") << "true" << 999LL << QStringList{"seek 0"};
    QTest::newRow("ms 0 seeks") << "true" << 0LL << QStringList{"seek 0"};
    // With click "false" the value is passed to the seek unchanged, and 0 does not seek.
    QTest::newRow("seconds 4500") << "false" << 4500LL << QStringList{"seek 4500"};
    QTest::newRow("seconds 0 does not seek") << "false" << 0LL << QStringList();
    // An unrecognised click value seeks to the given value as it stands.
    QTest::newRow("other click state") << "" << 3LL << QStringList{"seek 3"};
    // -1 means no position, so no seek, though playback still starts.
    QTest::newRow("no position") << "true" << -1LL << QStringList();
}

void TestListeningEngine::playSeeks()
{
    QFETCH(QString, click);
    QFETCH(qlonglong, position);
    QFETCH(QStringList, seeks);
    open({0, 2000});
    m_engine->setClickState(click);
    m_engine->play(position);
    // Every row ends with the player unpaused and the paragraph told 'pause', after any seek.
    const QStringList started{"paused 0", "> paragraph> paragraph.setPlayState('pause');"};
    QCOMPARE(m_player->log, seeks + started);
    QCOMPARE(m_engine->playState(), QStringLiteral("play"));
}

void TestListeningEngine::loadPosition_data()
{
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("seek");
    // Starts at 0, 30 and 90 s in a 120 s medium. 50 percent is 60 s, inside sentence 1, so it
    // announces 1 and seeks to 60 s.
    const QList<int> starts{0, 30000, 90000};
    QTest::newRow("50% of 120 s") << starts << "read" << 50 << 1 << 1 << "seek 60";
    // 0 percent announces sentence 0 and expects a seek to 1 s, not 0.
    QTest::newRow("start") << starts << "read" << 0 << 0 << 0 << "seek 1";
    // 99 percent is 118.8 s, in sentence 2; the seek goes to 90 s, that sentence's start.
    QTest::newRow("99 is the last sentence") << starts << "read" << 99 << 2 << 2 << "seek 90";
    // 80 percent is 96 s, also in sentence 2, yet 0 is announced and the index left at 0, with a
    // seek to 96 s.
    QTest::newRow("inside the last sentence keeps the index")
        << starts << "read" << 80 << 0 << 0 << "seek 96";
    // Dictation seeks to the start of the sentence, 30 s, instead of the exact 60 s.
    QTest::newRow("dictation plays the sentence")
        << starts << "dictation" << 50 << 1 << 1 << "seek 30";
    // 5 percent of 120 s is 6 s, before the first start at 10 s, so -1 is announced and kept as
    // the index.
    QTest::newRow("before the first sentence")
        << QList<int>{10000, 20000} << "read" << 5 << -1 << -1 << "seek 6";
    // With no sentences, index 0 is announced and the seek goes to the exact 60 s.
    QTest::newRow("no sentences") << QList<int>() << "read" << 50 << 0 << 0 << "seek 60";
}

void TestListeningEngine::loadPosition()
{
    QFETCH(QList<int>, starts);
    QFETCH(QString, mode);
    QFETCH(int, percent);
    QFETCH(int, announced);
    QFETCH(int, index);
    QFETCH(QString, seek);
    m_engine->setState("mode", mode);
    open(starts, 120);
    m_engine->setClickState("true");
    // Reposition mode is switched on; loadPosition must switch it off again, as the final checks
    // expect.
    m_engine->setLoadPositionState("true");
    m_engine->loadPosition(percent);
    const QString a = QString::number(announced);
    // The highlight, the dictation start and the fill-word index arrive as one page script, all
    // carrying the same announced index.
    QCOMPARE(m_page.pageCalls().value(0),
             QString("media.highlight('%1');article.initDictation('%1');"
                     "article.initIndex('%1', 'fillword');")
                 .arg(a));
    QCOMPARE(m_engine->currentIndex(), index);
    QCOMPARE(m_player->log.filter("seek"), QStringList(seek));
    QCOMPARE(m_engine->loadPositionState(), QStringLiteral("false"));
    QCOMPARE(m_engine->playState(), QStringLiteral("play"));
}

void TestListeningEngine::enteringReadMode()
{
    m_engine->setState("mode", "dictation");
    open({0, 2000, 5000});
    // Sentence 2 starts at 5 s; play(-1) starts playback with no seek.
    m_engine->setPlayIndex(2);
    m_engine->play(-1);
    // Not paused: only the highlight of the current sentence.
    m_page.calls.clear();
    // Switching to read while playing only re-highlights the current sentence, guarded by
    // if(media).
    m_engine->setState("mode", "read");
    QCOMPARE(m_page.pageCalls(), QStringList{"if(media){media.highlight('2');}"});
    // Paused: playback goes on from the sentence start first.
    m_engine->setState("mode", "dictation");
    // Pausing in dictation first, so the switch below happens while paused.
    m_engine->pause();
    m_page.calls.clear();
    m_player->log.clear();
    m_engine->setState("mode", "read");
    // Leaving a paused dictation asks the page to update its play state and resumes from 5 s, the
    // start of sentence 2.
    QCOMPARE(m_page.pageCalls(), QStringList({"if(media){media.updatePlayState();}",
                                              "if(media){media.highlight('2');}"}));
    QCOMPARE(m_player->log.mid(0, 2), QStringList({"seek 5", "paused 0"}));
}

void TestListeningEngine::indexSetters()
{
    open({0, 2000, 5000});
    // Dictation with target 5 is set after open, so the report below opens a gap that never
    // reaches the target.
    m_engine->setState("mode", "dictation");
    m_engine->setRepeatTarget("5");
    report(2);
    QTRY_VERIFY(!m_engine->dictationGapPending());
    QCOMPARE(m_engine->repeatCounter(), 1);
    m_player->log.clear();
    // The fill-word setter seeks to the start of sentence 1, 2 s.
    m_engine->setFillwordIndex(1);
    QCOMPARE(m_engine->repeatCounter(), 1); // fill-word leaves the count
    // Also seeks to 2 s, yet the index becomes -1 and the count resets to 0.
    m_engine->setDictationIndex(-1);        // -1: the current sentence
    QCOMPARE(m_player->log, QStringList({"seek 2", "seek 2"}));
    QCOMPARE(m_engine->currentIndex(), -1);
    QCOMPARE(m_engine->repeatCounter(), 0);
    // Setting the play index also switches reposition mode off.
    m_engine->setLoadPositionState("true");
    m_engine->setPlayIndex(2);
    QCOMPARE(m_engine->currentIndex(), 2);
    QCOMPARE(m_engine->loadPositionState(), QStringLiteral("false"));
}

void TestListeningEngine::withoutPlayer()
{
    // Before the first article there is no player: nothing may reach one, and
    // play and pause leave the state alone.
    ListeningEngine engine(&m_page);
    m_page.engine = &engine;
    m_page.player = nullptr;
    engine.startArticle({0, 2000});
    engine.setDuration(10);
    engine.mediaStatusChanged(MediaStatus::LoadingMedia);
    engine.setState("mode", "dictation");
    engine.setRepeatTarget("2");
    // play and pause must leave the state at "stop" when there is no player.
    engine.play(3);
    engine.pause();
    QCOMPARE(engine.playState(), QStringLiteral("stop"));
    // A crossing may still open a gap; the wait lets any gap end before the next steps.
    engine.positionChanged(2);
    QTRY_VERIFY(!engine.dictationGapPending());
    engine.loadPosition(50);
    engine.setDictationIndex(1);
    engine.setFillwordIndex(0);
    engine.fillwordSuccessAction();
    engine.setState("mode", "read");
    engine.mediaStatusChanged(MediaStatus::EndOfMedia);
    // No paragraph-frame script may be sent by any of these calls, as those accompany player
    // actions.
    QVERIFY(m_page.calls.filter("paragraph>").isEmpty());
}

void TestListeningEngine::reportsOfThePreviousMediumAreIgnored()
{
    // A report of the previous article, late, must not stop the new one at
    // its first sentence.
    m_engine->setState("mode", "fillword");
    // A 30 s medium with starts at 0, 2 and 5 s.
    open({0, 2000, 5000}, 30);
    // A new article is started before its loading status, so the previous medium's reports are
    // still arriving.
    m_engine->startArticle({0, 4000});
    // 25 s and 25500 ms belong to the old medium; acting on them would stop fill-word at the new
    // first start at 4 s.
    m_engine->positionChanged(25);
    m_engine->positionChangedMs(25500);
    // Nor may its end, which would pause the new one before it plays.
    m_engine->mediaStatusChanged(MediaStatus::EndOfMedia);
    QVERIFY(m_page.calls.isEmpty());
    // The old end must not leave a restart pending for the new article either.
    QVERIFY(!m_engine->restartPending());
    m_engine->mediaStatusChanged(MediaStatus::LoadingMedia);
    m_page.calls.clear();
    // Once the new medium has started, 4 s crosses its first start and fill-word stops as usual.
    m_engine->positionChanged(4);
    QCOMPARE(m_page.pageCalls(), QStringList({"media.pause();", "media.setFillwordState(true);"}));
}

void TestListeningEngine::preciseHighlightAheadOfTheReports()
{
    // Precise boundaries: millisecond reports arm a timer that acts at the next start instead of
    // waiting for a report.
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", "read");
    open({0, 2000, 5000});
    // The timer only acts while the player is playing.
    m_player->paused = false;
    // 1900 ms is 100 ms before the 2 s start, so the timer is armed and nothing is issued yet.
    m_engine->positionChangedMs(1900);
    QVERIFY(m_engine->boundaryTimerArmed());
    QVERIFY(m_page.pageCalls().isEmpty());
    // The player is about to reach the start: the timer acts before any report.
    m_player->positionSeconds = 1.995;
    QTRY_COMPARE(m_page.pageCalls(), QStringList{"media.highlight('1');"});
    // A report made just before the start does not take the highlight back,
    // nor does the whole-second report of the same moment.
    m_engine->positionChangedMs(1960);
    m_engine->positionChanged(1);
    m_engine->positionChangedMs(2040);
    QCOMPARE(m_page.pageCalls(), QStringList{"media.highlight('1');"});
    // Armed again for the next start.
    QVERIFY(m_engine->boundaryTimerArmed());
}

void TestListeningEngine::preciseStops_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QStringList>("log");
    // Dictation pauses itself at the start and opens a gap; the 5000 ms gap keeps it from resuming
    // during the test.
    QTest::newRow("dictation") << "dictation"
                               << ""
                               << QStringList{"paused 1",
                                              "> paragraph> paragraph.setPlayState('play');"};
    // Fill-word pauses through the page and then turns on the fill-word state.
    QTest::newRow("fill-word") << "fillword"
                               << ""
                               << QStringList{"> media.pause();", "paused 1",
                                              "> paragraph> paragraph.setPlayState('play');",
                                              "> media.setFillwordState(true);"};
    // A sentence loop seeks back to the start of sentence 0 instead of stopping.
    QTest::newRow("sentence loop") << "read"
                                   << "repeatSen" << QStringList{"seek 0"};
}

void TestListeningEngine::preciseStops()
{
    QFETCH(QString, mode);
    QFETCH(QString, repeat);
    QFETCH(QStringList, log);
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", mode);
    m_engine->setState("repeat", repeat);
    m_engine->setRepeatTarget("3");
    m_engine->setDictationGapMs(5000);
    open({0, 2000, 5000});
    m_player->paused = false;
    // Arms the timer 150 ms before the start at 2000 ms.
    m_engine->positionChangedMs(1850);
    m_player->positionSeconds = 1.996; // within the lead of the start
    QTRY_COMPARE(m_player->log, log);
    // Reports that were on their way do not stop it again.
    m_engine->positionChangedMs(1995);
    m_engine->positionChangedMs(2010);
    if (mode != "read")
        QCOMPARE(m_player->log, log);
    // The stop keeps the sentence just heard as current.
    QCOMPARE(m_engine->currentIndex(), 0);
}

void TestListeningEngine::preciseTimerFollowsTheSpeed()
{
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", "fillword");
    open({0, 2000, 5000});
    m_player->paused = false;
    // The start at 2000 ms is 1000 ms of media away.
    m_engine->positionChangedMs(1000);
    // 1000 ms of media to the start, less the lead and the margin for the
    // report's age.
    const int lead = ListeningEngine::kBoundaryLeadMs + ListeningEngine::kReportAgeMarginMs;
    const int atNormal = m_engine->boundaryTimerRemainingMs();
    // A 20 ms tolerance absorbs the time between arming and reading the remaining time.
    QVERIFY2(qAbs(atNormal - (1000 - lead)) <= 20, qPrintable(QString::number(atNormal)));
    // At double speed 1000 ms of media pass in 500 ms of wall time, so the timer is re-armed for
    // 500 ms less the lead.
    m_player->speedFactor = 2.0;
    m_engine->positionChangedMs(1000);
    const int atDouble = m_engine->boundaryTimerRemainingMs();
    QVERIFY2(qAbs(atDouble - (500 - lead)) <= 20, qPrintable(QString::number(atDouble)));
    // Woken early, it reads the player and keeps waiting while the start is
    // still ahead.
    m_player->positionSeconds = 1.6;
    QTest::qWait(600);
    QVERIFY(m_engine->boundaryTimerArmed());
    QVERIFY(m_page.pageCalls().isEmpty());
    // 1.998 s is within the lead, so the next firing stops fill-word.
    m_player->positionSeconds = 1.998;
    QTRY_VERIFY(m_page.pageCalls().contains("media.setFillwordState(true);"));
}

void TestListeningEngine::preciseStopBetweenSteppedReadings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("boundary");
    // The player's reading moves every 200 ms of wall time; each start lies
    // just after a reading, so waiting for the reading to reach the start
    // stops most of a step late.
    QTest::newRow("dictation 1.0x") << "dictation" << 1.0 << 1950;
    QTest::newRow("fill-word 1.0x") << "fillword" << 1.0 << 1950;
    // At 1.5× each 200 ms step covers 300 ms of media: 1700, 2000, 2300. A start at 2050 lies 50
    // ms after a reading, and waiting for 2300 would stop 250 ms late.
    QTest::newRow("dictation 1.5x") << "dictation" << 1.5 << 2050;
    QTest::newRow("fill-word 1.5x") << "fillword" << 1.5 << 2050;
}

void TestListeningEngine::preciseStopBetweenSteppedReadings()
{
    QFETCH(QString, mode);
    QFETCH(double, speed);
    QFETCH(int, boundary);
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", mode);
    m_engine->setRepeatTarget("3");
    m_engine->setDictationGapMs(5000);
    open({0, boundary, 5000});
    m_player->speedFactor = speed;
    // The player's reading advances on its own clock while the engine gets only one millisecond
    // report.
    m_player->startClock(1700, 200);
    m_engine->positionChangedMs(1700);
    // Waits until the fake player records where it was paused.
    QTRY_VERIFY(m_player->pausedAtMs >= 0);
    // Just before the start (never more than 50 ms), or after it by no more
    // than a late timer's delay. Waiting for the stepped reading stops at
    // least 150 ms late; the upper bound leaves room for timers delayed on a
    // loaded machine.
    const double lateness = m_player->pausedAtMs - boundary;
    QVERIFY2(lateness >= -50 && lateness <= 100, qPrintable(QString::number(lateness)));
}

void TestListeningEngine::preciseTimerDisarmed_data()
{
    QTest::addColumn<QString>("action");
    // Each row is an action taken while the boundary timer is armed for the 2 s start.
    QTest::newRow("pause") << "pause";
    QTest::newRow("seek to a sentence") << "dictationIndex";
    QTest::newRow("new article") << "initPlay";
    QTest::newRow("mode change") << "mode";
    QTest::newRow("reposition") << "loadPosition";
}

void TestListeningEngine::preciseTimerDisarmed()
{
    QFETCH(QString, action);
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", "fillword");
    open({0, 2000, 5000}, 20);
    m_player->paused = false;
    m_engine->positionChangedMs(1850);
    QVERIFY(m_engine->boundaryTimerArmed());
    if (action == "pause")
        m_engine->pause();
    else if (action == "dictationIndex")
        m_engine->setFillwordIndex(0);
    else if (action == "initPlay")
        m_engine->startArticle({0, 2000, 5000});
    else if (action == "mode")
        m_engine->setState("mode", "dictation");
    else
        m_engine->loadPosition(5);
    // Disarming must happen within the action itself.
    QVERIFY(!m_engine->boundaryTimerArmed());
    // 2.1 s is past the start, so a timer still running would stop fill-word within the 300 ms
    // wait.
    m_player->positionSeconds = 2.1;
    QTest::qWait(300);
    QVERIFY(!m_page.calls.contains("media.setFillwordState(true);"));
}

void TestListeningEngine::preciseRepeatsOnlyOnWholeSeconds()
{
    m_engine->setPreciseBoundaries(true);
    m_engine->setState("mode", "read");
    open({0, 2000}, 20);
    // Both millisecond reports lie inside sentence 1, the last; only the first issues a highlight.
    m_engine->positionChangedMs(2500);
    m_engine->positionChangedMs(2600);
    QCOMPARE(m_page.pageCalls(), QStringList{"media.highlight('1');"});
    // The design repeats the last sentence's highlight on every report:
    // the whole-second ones, not the finer ones.
    m_engine->positionChanged(2);
    m_engine->positionChangedMs(2700);
    m_engine->positionChanged(3);
    QCOMPARE(m_page.pageCalls(), QStringList({"media.highlight('1');", "media.highlight('1');",
                                              "media.highlight('1');"}));
    // With no sentences, the first millisecond report highlights '-1' and the second does not.
    // Each of the two whole-second reports repeats it, again three in all.
    open({}, 20);
    m_page.calls.clear();
    m_engine->positionChangedMs(100);
    m_engine->positionChangedMs(200);
    m_engine->positionChanged(0);
    m_engine->positionChanged(0);
    QCOMPARE(m_page.pageCalls(), QStringList({"media.highlight('-1');", "media.highlight('-1');",
                                              "media.highlight('-1');"}));
}

// Creates the application object the timers and QTRY waits need, then runs every private slot,
// with init and cleanup around each.
QTEST_MAIN(TestListeningEngine)
#include "tst_listeningengine.moc"
