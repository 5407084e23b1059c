/*
 * Tests the relay between the native side and the three page roles (main, data and paragraph),
 * which the tests reach through WebApi's static frame accessors. It covers four paths: sentences
 * and translations reaching the paragraph page and a play manager's caption labels, strip button
 * presses routed to the main or data page by page mode, desktop states showing or hiding the strip
 * widget, and drag states turned into signals. initTestCase builds one bridge per role, each on
 * its own view inside a host widget, and gives the main bridge the strip. init reloads a recorder
 * page into all three frames before each test, so every check starts from an empty call list.
 */
#include "TestEnv.h"
#include "bridge/ParagraphRelay.h"
#include "bridge/WebApi.h"
#include "playback/PlayManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

// The calls a recorder page notes, as its JSON text.
static QString json(std::initializer_list<QJsonArray> calls)
{
    // Builds an array of call arrays and writes it as compact JSON with no spaces, so it can be
    // compared as text with what calls() returns; for example json({{"media.next"}}) gives
    // [["media.next"]].
    QJsonArray all;
    for (const QJsonArray& c : calls)
        all.append(c);
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

// A trans payload whose chinese member holds markup and the ====== and ;;;;;; sequences; the
// expected caption in its data row turns these into an apostrophe and a double quote and drops the
// tags.
static const char kJsonTrans[] =
    "{\"chinese\":\"<i>夏天</i>======s ;;;;;;热;;;;;;\",\"french\":\"x\"}";

// Counts the show and hide events of a window, in order.
class VisibilityLog : public QObject
{
public:
    // Kept in arrival order, so a test can check both which events came and their sequence.
    QStringList events;

protected:
    // Only records the event; returning false lets the show or hide go on to the window as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            events << QStringLiteral("show");
        else if (event->type() == QEvent::Hide)
            events << QStringLiteral("hide");
        return false;
    }
};

// The three page roles, each a real view on a page that records what the
// native side calls in it; the play manager's caption labels are real too.
class TestParagraphRelay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sentenceReachesPageAndCaptions_data();
    void sentenceReachesPageAndCaptions();
    void bridgeSlotRelaysWithoutPlayer();
    void buttonPresses_data();
    void buttonPresses();
    void buttonRunsInThePageOfTheBridgesMode();
    void desktopState_data();
    void desktopState();
    void dragStateReachesTheWindow();

private:
    WebApi* makeBridge(WebApi::Role role);
    QString calls(QWebFrame* frame) const;

    // Each host is the parent of its view, so deleting the hosts in cleanupTestCase also deletes
    // the views.
    QList<QWidget*> m_hosts;
    WebApi* m_main = nullptr;
    WebApi* m_data = nullptr;
    // Kept so tests can call its slots directly and spy on its drag signal.
    WebApi* m_paragraphBridge = nullptr;
    // The window the main bridge shows and hides for desktop states; it has no parent and is
    // deleted on its own.
    QWidget* m_strip = nullptr;
};

WebApi* TestParagraphRelay::makeBridge(WebApi::Role role)
{
    auto* host = new QWidget();
    auto* view = new QWebView(host);
    auto* bridge = new WebApi(view, role);
    bridge->attachToView(view);
    m_hosts << host;
    return bridge;
}

// Reads the call list the recorder page keeps, as JSON text; "[]" means nothing was called in that
// page.
QString TestParagraphRelay::calls(QWebFrame* frame) const
{
    return frame->evaluateJavaScript("JSON.stringify(window.calls)").toString();
}

void TestParagraphRelay::initTestCase()
{
    m_main = makeBridge(WebApi::Role::Main);
    m_data = makeBridge(WebApi::Role::Data);
    m_paragraphBridge = makeBridge(WebApi::Role::Paragraph);
    m_strip = new QWidget();
    // Only the main bridge gets the strip, so desktop states are sent from the main page.
    m_main->setParagraphWindow(m_strip);
    // Attaching the three bridges must have filled every static frame accessor, since each later
    // test uses them.
    QVERIFY(WebApi::mainFrame() && WebApi::dataFrame() && WebApi::paragraphFrame());
}

void TestParagraphRelay::init()
{
    const QUrl recorder = QUrl::fromLocalFile(hark::test::sourceDir() +
                                              "/tests/paragraph/fixtures/media_recorder.html");
    // Reloads the recorder in every frame so calls from the previous test function are gone;
    // within one test function calls keep adding up.
    for (QWebFrame* f : {WebApi::mainFrame(), WebApi::dataFrame(), WebApi::paragraphFrame()}) {
        QSignalSpy done(f, &QWebFrame::loadFinished);
        f->load(recorder);
        // Fails the test if a page has not loaded within 10 seconds.
        QVERIFY(done.wait(10000));
        QCOMPARE(calls(f), QStringLiteral("[]"));
    }
}

void TestParagraphRelay::cleanupTestCase()
{
    qDeleteAll(m_hosts);
    delete m_strip;
}

void TestParagraphRelay::sentenceReachesPageAndCaptions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pageCalls");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("translation");

    // Put into both labels before each relay, so a row expecting it proves that label was left
    // alone.
    const QString untouched = QStringLiteral("(untouched)");
    // The caption turns ====== into an apostrophe and ;;;;;; into a double quote and drops tags,
    // but the page call gets the text exactly as sent.
    QTest::newRow("sentence: quotes restored, tags gone, page gets the text as sent")
        << "sentence"
        << "C======est <b>l======été</b> ;;;;;;chaud;;;;;;"
        << json({{"paragraph.setParagraph", "C======est <b>l======été</b> ;;;;;;chaud;;;;;;"}})
        << "C'est l'été \"chaud\"" << untouched;
    QTest::newRow("dictation") << "dictation"
                               << "Je t======aime"
                               << json({{"paragraph.setParagraph", "Je t======aime"}})
                               << "Je t'aime" << untouched;
    // A real apostrophe survives being placed in the script call to the page.
    QTest::newRow("a real quote reaches the page unbroken")
        << "sentence"
        << "l'été" << json({{"paragraph.setParagraph", "l'été"}}) << "l'été" << untouched;
    QTest::newRow("trans as JSON: its chinese member")
        << "trans" << kJsonTrans << json({{"paragraph.setDictTrans", kJsonTrans}}) << untouched
        << "夏天's \"热\"";
    // Text that is not JSON is used as it is: the tags are removed, but the ====== sequence stays
    // in the translation caption.
    QTest::newRow("chinese, not JSON: tags removed, escapes kept")
        << "chinese"
        << "<p>我爱你</p>======" << json({{"paragraph.setDictTrans", "<p>我爱你</p>======"}})
        << untouched << "我爱你======";
    // JSON with no chinese member sets the translation caption to an empty string rather than
    // leaving it alone.
    QTest::newRow("dictTrans JSON without chinese member: empty caption")
        << "dictTrans"
        << "{\"english\":\"love\"}" << json({{"paragraph.setDictTrans", "{\"english\":\"love\"}"}})
        << untouched << "";
    QTest::newRow("fillword: page only")
        << "fillword"
        << "Le ____ dort" << json({{"paragraph.setFillword", "Le ____ dort"}}) << untouched
        << untouched;
    QTest::newRow("choised: page only")
        << "choised"
        << "chat" << json({{"paragraph.setChoised", "chat"}}) << untouched << untouched;
    // Types are matched case-sensitively, so "Sentence" and an empty type reach neither the page
    // nor the labels.
    QTest::newRow("unknown type: nothing anywhere") << "Sentence"
                                                    << "Bonjour"
                                                    << "[]" << untouched << untouched;
    QTest::newRow("empty type") << ""
                                << "Bonjour"
                                << "[]" << untouched << untouched;
}

void TestParagraphRelay::sentenceReachesPageAndCaptions()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(QString, pageCalls);
    QFETCH(QString, caption);
    QFETCH(QString, translation);

    // A fresh play manager for each row, so its labels start from the sentinel.
    VelDataBase::PlayManager player;
    player.captionLabel()->setText("(untouched)");
    player.translationCaptionLabel()->setText("(untouched)");
    hark::paragraph::relaySentence(WebApi::paragraphFrame(), &player, type, text);

    QCOMPARE(calls(WebApi::paragraphFrame()), pageCalls);
    QCOMPARE(player.captionLabel()->text(), caption);
    QCOMPARE(player.translationCaptionLabel()->text(), translation);
    // Only the paragraph page hears about sentences.
    QCOMPARE(calls(WebApi::mainFrame()), QStringLiteral("[]"));
}

// Calls the bridge slot under the name setParagaraph as it stands, with no play manager yet; the
// unknown type "nothing" adds no call, so only two calls are expected.
void TestParagraphRelay::bridgeSlotRelaysWithoutPlayer()
{
    // The main page feeds the strip before anything has played.
    WebApi::mainFrame()->evaluateJavaScript(
        "WebApi.setParagaraph('sentence', 'Il fait beau');"
        "WebApi.setParagaraph('trans', '{\"chinese\":\"天气很好\"}');"
        "WebApi.setParagaraph('nothing', 'x');");
    QCOMPARE(calls(WebApi::paragraphFrame()),
             json({{"paragraph.setParagraph", "Il fait beau"},
                   {"paragraph.setDictTrans", "{\"chinese\":\"天气很好\"}"}}));
}

void TestParagraphRelay::buttonPresses_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("mainCalls");

    // Play states map to media calls; the "play" and "pause" states name the button's face, so
    // they call the opposite action, and "pause" passes 0 and true to media.play.
    QTest::newRow("next") << "play"
                          << "next" << json({{"media.next"}});
    QTest::newRow("previous") << "play"
                              << "pre" << json({{"media.pre"}});
    QTest::newRow("face play pauses") << "play"
                                      << "play" << json({{"media.pause"}});
    QTest::newRow("face pause plays") << "play"
                                      << "pause" << json({{"media.play", 0, true}});
    QTest::newRow("unknown play state") << "play"
                                        << "stop"
                                        << "[]";
    QTest::newRow("translation") << "control"
                                 << "translateState" << json({{"media.translateControl"}});
    QTest::newRow("repeat") << "control"
                            << "repeatState" << json({{"media.repeatControl"}});
    QTest::newRow("mode") << "control"
                          << "modeState" << json({{"media.modeControl"}});
    QTest::newRow("desktop, template without semicolon")
        << "state"
        << "desktopState" << json({{"media.desktopControl"}});
    QTest::newRow("unknown control") << "control"
                                     << "volumeState"
                                     << "[]";
    // Play state names sent with the control type match nothing.
    QTest::newRow("play states are not controls") << "control"
                                                  << "next"
                                                  << "[]";
}

// With the page mode this test leaves set, every press lands in the main page and the data page
// stays empty.
void TestParagraphRelay::buttonPresses()
{
    QFETCH(QString, type);
    QFETCH(QString, state);
    QFETCH(QString, mainCalls);

    // Pressed in the strip's own page, as its buttons do.
    WebApi::paragraphFrame()->evaluateJavaScript(
        QStringLiteral("ParagraphApi.paraSetState('%1', '%2');").arg(type, state));
    QCOMPARE(calls(WebApi::mainFrame()), mainCalls);
    QCOMPARE(calls(WebApi::dataFrame()), QStringLiteral("[]"));
}

void TestParagraphRelay::buttonRunsInThePageOfTheBridgesMode()
{
    // The receiving bridge's page mode picks the page: "local" runs the
    // press in the data page.
    m_paragraphBridge->gotoLocal("1", "2");
    // gotoLocal switches the receiving bridge's mode to "local", so the next press goes to the
    // data page.
    QCOMPARE(m_paragraphBridge->pageMode(), QStringLiteral("local"));
    m_paragraphBridge->paraSetState("play", "pause");
    QCOMPARE(calls(WebApi::dataFrame()), (json({{"media.play", 0, true}})));
    QCOMPARE(calls(WebApi::mainFrame()), QStringLiteral("[]"));

    m_paragraphBridge->gotoOnline();
    m_paragraphBridge->paraSetState("play", "play");
    QCOMPARE(calls(WebApi::mainFrame()), (json({{"media.pause"}})));
    // The data page still holds the earlier press, because init reloads pages only between test
    // functions.
    QCOMPARE(calls(WebApi::dataFrame()), (json({{"media.play", 0, true}})));

    // Any other mode runs nothing.
    using hark::paragraph::frameForPageMode;
    // Mode names are matched case-sensitively; anything other than the two known modes gives no
    // frame.
    QCOMPARE(frameForPageMode("offline", WebApi::mainFrame(), WebApi::dataFrame()), nullptr);
    QCOMPARE(frameForPageMode("Online", WebApi::mainFrame(), WebApi::dataFrame()), nullptr);
}

void TestParagraphRelay::desktopState_data()
{
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("events");

    // "desktopOn" is found anywhere inside the state text, and so is "off"; with both present the
    // strip is shown and then hidden.
    QTest::newRow("on") << false << "desktopOn" << QStringList{"show"};
    QTest::newRow("on inside other text") << false << "x-desktopOn-y" << QStringList{"show"};
    QTest::newRow("off") << true << "desktopOff" << QStringList{"hide"};
    QTest::newRow("any off") << true << "off" << QStringList{"hide"};
    QTest::newRow("on and off: shown, then hidden")
        << false << "desktopOn,off" << QStringList{"show", "hide"};
    QTest::newRow("tests are case-sensitive") << true << "DESKTOPOFF" << QStringList{};
    // Showing a visible window sends no Show event, so the log stays empty.
    QTest::newRow("on while shown changes nothing") << true << "desktopOn" << QStringList{};
}

void TestParagraphRelay::desktopState()
{
    QFETCH(bool, shownBefore);
    QFETCH(QString, state);
    QFETCH(QStringList, events);

    // Visibility is set before the filter is installed, so this setup is not logged.
    m_strip->setVisible(shownBefore);
    VisibilityLog log;
    m_strip->installEventFilter(&log);
    WebApi::mainFrame()->evaluateJavaScript(
        QStringLiteral("WebApi.setDesktopState('%1');").arg(state));
    m_strip->removeEventFilter(&log);
    QCOMPARE(log.events, events);
    // The final visibility follows the last logged event, or stays as it was when no event came.
    QCOMPARE(m_strip->isVisible(), events.isEmpty() ? shownBefore : events.last() == "show");
}

void TestParagraphRelay::dragStateReachesTheWindow()
{
    // Each setDragState call in the paragraph page emits one signal on the paragraph bridge,
    // carrying the state string, in call order.
    QSignalSpy drag(m_paragraphBridge, &WebApi::dragStateChanged);
    WebApi::paragraphFrame()->evaluateJavaScript(
        "ParagraphApi.setDragState('start'); ParagraphApi.setDragState('end');");
    QCOMPARE(drag.count(), 2);
    QCOMPARE(drag.at(0).at(0).toString(), QStringLiteral("start"));
    QCOMPARE(drag.at(1).at(0).toString(), QStringLiteral("end"));
}

QTEST_MAIN(TestParagraphRelay)
#include "tst_paragraphrelay.moc"
