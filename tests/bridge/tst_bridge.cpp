/*
 * Tests the page bridge on a real main window plus a paragraph view built by hand, by loading a
 * recorder fixture into the main, data and paragraph frames and reading back the window.calls list
 * that each fixture fills. initTestCase builds the window and the paragraph-role bridge once, and
 * init reloads the recorder into all three frames before every test so each test starts from a
 * freshly loaded fixture. Tests drive the bridge either from C++ slots or from script inside a
 * page, then compare the recorded calls with lists built by call(). The frames and the ready flag
 * are static on WebApi and shared across tests, so page mode, ready flag and stored preferences
 * carry over from one test to the next.
 */
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "settings/DataFolder.h"
#include "settings/ServiceHosts.h"
#include "shell/MainWindow.h"
#include "shell/SetDialog.h"
#include "shell/WebView.h"

#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

// Notes, for every call the data page's recorder receives, whether the main
// page ready flag was set at that moment.
class Probe : public QObject
{
    Q_OBJECT
public:
    // One entry per mark() call, in call order, as the name followed by ":ready" or ":-".
    QStringList marks;
public slots:
    // A public slot, so script in the data frame can call it once the object is added under the
    // name Probe; the flag is read at call time, so the entries show where the flag turned on
    // relative to each data-page call.
    void mark(const QString& name)
    {
        marks << name + (WebApi::mainPageReady() ? QStringLiteral(":ready") : QStringLiteral(":-"));
    }
};

class TestBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test function and reloads the recorder into all three frames.
    void init();
    void cleanupTestCase();

    void eachPageSeesOnlyItsOwnName();
    void navigationFindsTheBridgeAgain();
    void mainAnnouncementRelaysInOrder();
    void relayWithEmptyDataPage();
    void indexAndParagraphAnnouncements();
    void settingsPushReordersArguments();
    void saveDataForwardsAndGatesTranslation();
    void translationStateHasOneOwner();
    void valuesWithQuotesReachThePages();
    void zipDirHasNoTrailingSeparator();
    void gotoLocalAndOnline();
    void showInfoReusesOneBox();
    void printEnableRules();
    void simpleRelays();
    void serviceHostsFollowTheEnvironment();

private:
    // True only when loadFinished arrives within 10 s and the page defines setSet as a function,
    // which tells the recorder apart from any other page that finished loading.
    bool loadRecorder(QWebFrame* frame);
    // Each entry is itself a list whose first element is the called function's name, followed by
    // its arguments.
    QVariantList calls(QWebFrame* frame);
    // Empties the lists in place without reloading, so the published bridges and any state set by
    // script stay; used to split one test into phases.
    void clearCalls();

    // Built once in initTestCase; constructing it is what makes the static main and data frames
    // available.
    MainWindow* m_window = nullptr;
    // The widget passed to setParagraphWindow, and the one whose visibility gotoLocal and
    // gotoOnline are checked against.
    QWidget* m_paragraphHost = nullptr;
    // The bridge with the paragraph role, used to announce from and relay out of the paragraph
    // page.
    WebApi* m_paragraphBridge = nullptr;
    QUrl m_recorder;
};

bool TestBridge::loadRecorder(QWebFrame* frame)
{
    // The spy is created before load() so an early loadFinished is still caught.
    QSignalSpy done(frame, &QWebFrame::loadFinished);
    frame->load(m_recorder);
    return done.wait(10000) && frame->evaluateJavaScript("typeof setSet").toString() == "function";
}

QVariantList TestBridge::calls(QWebFrame* frame)
{
    return frame->evaluateJavaScript("window.calls").toList();
}

void TestBridge::clearCalls()
{
    for (QWebFrame* f : {WebApi::mainFrame(), WebApi::dataFrame(), WebApi::paragraphFrame()})
        f->evaluateJavaScript("window.calls = [];");
}

// Builds the expected form of one recorded call with every element as a QString variant, so it
// compares equal to the strings converted from script; call({"setData", "volume", "80"}) yields a
// three-element list.
static QVariantList call(std::initializer_list<QString> parts)
{
    QVariantList l;
    for (const QString& p : parts)
        l << p;
    return l;
}

void TestBridge::initTestCase()
{
    m_recorder =
        QUrl::fromLocalFile(hark::test::sourceDir() + "/tests/bridge/fixtures/recorder.html");
    // Its construction must leave both static frames set, which the next two checks require before
    // any test runs.
    m_window = new MainWindow();
    QVERIFY(WebApi::mainFrame());
    QVERIFY(WebApi::dataFrame());
    // The paragraph window comes with its own page and the third bridge role.
    m_paragraphHost = new QWidget();
    auto* view = new QWebView(m_paragraphHost);
    // The Paragraph role decides which frame this bridge is published in, as
    // eachPageSeesOnlyItsOwnName checks.
    m_paragraphBridge = new WebApi(view, WebApi::Role::Paragraph);
    m_paragraphBridge->attachToView(view);
    // Only after this call does WebApi::paragraphFrame() return the new view's frame, which the
    // check below confirms.
    m_window->bridge()->setParagraphWindow(m_paragraphHost);
    QVERIFY(WebApi::paragraphFrame() == view->page()->mainFrame());
}

void TestBridge::init()
{
    for (QWebFrame* f : {WebApi::mainFrame(), WebApi::dataFrame(), WebApi::paragraphFrame()})
        QVERIFY(loadRecorder(f));
}

void TestBridge::cleanupTestCase()
{
    // The paragraph view is a child of the host, so deleting the host removes the view as well.
    delete m_window;
    delete m_paragraphHost;
}

void TestBridge::eachPageSeesOnlyItsOwnName()
{
    // The fixture's bridgeNames() reports the typeof of each role's script object in main, data,
    // paragraph order, so each frame must see "object" in its own slot only.
    QCOMPARE(WebApi::mainFrame()->evaluateJavaScript("bridgeNames()").toString(),
             QStringLiteral("object,undefined,undefined"));
    QCOMPARE(WebApi::dataFrame()->evaluateJavaScript("bridgeNames()").toString(),
             QStringLiteral("undefined,object,undefined"));
    QCOMPARE(WebApi::paragraphFrame()->evaluateJavaScript("bridgeNames()").toString(),
             QStringLiteral("undefined,undefined,object"));
    // A bridge without a page role is published nowhere, whatever its
    // host is called.
    QWidget other;
    // Named like the main window on purpose, to show that publication follows the role and not the
    // host's name.
    other.setObjectName("MainWindow");
    auto* view = new QWebView(&other);
    WebApi stray(view, WebApi::Role::None);
    stray.attachToView(view);
    QCOMPARE(view->page()->mainFrame()->evaluateJavaScript("typeof WebApi").toString(),
             QStringLiteral("undefined"));
    // The stray bridge also leaves the static main frame unchanged.
    QVERIFY(WebApi::mainFrame() != view->page()->mainFrame());
}

void TestBridge::navigationFindsTheBridgeAgain()
{
    QWebFrame* main = WebApi::mainFrame();
    QSignalSpy done(main, &QWebFrame::loadFinished);
    // The page navigates by itself; the new document finds the bridge.
    main->evaluateJavaScript(
        QStringLiteral("location.href = '%1?again=1';").arg(m_recorder.toString()));
    QVERIFY(done.wait(10000));
    // Confirms that the answer below comes from the new document and not the old one.
    QVERIFY(main->url().toString().endsWith("again=1"));
    QCOMPARE(main->evaluateJavaScript("typeof WebApi.pageLoaded").toString(),
             QStringLiteral("function"));
}

void TestBridge::mainAnnouncementRelaysInOrder()
{
    Probe probe;
    QWebFrame* data = WebApi::dataFrame();
    // The data-frame recorder reports each call it receives to Probe.mark once Probe exists, which
    // is what fills probe.marks.
    data->addToJavaScriptWindowObject("Probe", &probe);
    // The values are what the fixture's getData answers: a JSON string such as '"80"' is relayed
    // unquoted as 80, while an object's JSON text is relayed unchanged; downloadState is never
    // requested by this announcement.
    data->evaluateJavaScript("store = {volume: '\"80\"', userInfo: '{\"name\":\"Léa\"}',"
                             " repeatState: '\"repeatSen\"', downloadState: 'x'};");
    // The announcement comes from the page itself, through its bridge.
    WebApi::mainFrame()->evaluateJavaScript("WebApi.pageLoaded('local');");

    // Read after the announcement, so the expected setSet arguments are the values the bridge
    // actually held when it sent them.
    const hark::PreferenceValues p = m_window->bridge()->preferenceValues();
    const QVariantList mainCalls = calls(WebApi::mainFrame());
    // One setSet with seven settings in fixed order, then three setData calls in the order the
    // data page was asked.
    QCOMPARE(mainCalls.size(), 4);
    QCOMPARE(mainCalls[0].toList(),
             call({"setSet", p.fontLevel, p.theme, p.translationState, p.explainState,
                   p.explainTipState, p.fontFamily, p.textAlign}));
    QCOMPARE(mainCalls[1].toList(), call({"setData", "volume", "80"}));
    QCOMPARE(mainCalls[2].toList(), call({"setData", "userInfo", "{\"name\":\"Léa\"}"}));
    QCOMPARE(mainCalls[3].toList(), call({"setData", "repeatState", "repeatSen"}));

    // The download data is requested first and the three getData calls all happen before the ready
    // flag turns on; the flag is set before getArticleData, which is the only call seeing
    // ":ready".
    QCOMPARE(probe.marks, QStringList({"ListenDb.getDownloadData:-", "getData:-", "getData:-",
                                       "getData:-", "ListenDb.getArticleData:ready"}));
    const QVariantList dataCalls = calls(data);
    // Index 0 of the data calls is the download-data request, so the getData calls sit at indexes
    // 1 to 3.
    QCOMPARE(dataCalls[1].toList(), call({"getData", "volume"}));
    QCOMPARE(dataCalls[2].toList(), call({"getData", "userInfo"}));
    QCOMPARE(dataCalls[3].toList(), call({"getData", "repeatState"}));

    // The bridge keeps its own parsed copies: the relayed string "80" becomes the integer 80.
    QCOMPARE(m_window->bridge()->volume(), 80);
    QCOMPARE(m_window->bridge()->repeatState(), QStringLiteral("repeatSen"));
    QCOMPARE(m_window->bridge()->userInfo(), QStringLiteral("{\"name\":\"Léa\"}"));
    QVERIFY(WebApi::mainPageReady());
    // The paragraph page hears the tip state of the push.
    QCOMPARE(calls(WebApi::paragraphFrame()).value(0).toList(),
             call({"paragraph.saveState", "explainTipState", p.explainTipState}));
}

void TestBridge::relayWithEmptyDataPage()
{
    // A data page that answers nothing relays empty values and volume 0.
    QWebFrame* data = WebApi::dataFrame();
    // Replaces the recorder with a page that has no store to answer from.
    data->setHtml("<html><body>no storage here</body></html>");
    // Waits until the bridge has been published into the new data document as ListenApi before
    // announcing, or the relay would have no page to call.
    QTRY_COMPARE(data->evaluateJavaScript("typeof ListenApi").toString(), QStringLiteral("object"));
    m_window->bridge()->pageLoaded(QStringLiteral("main"));
    const QVariantList mainCalls = calls(WebApi::mainFrame());
    QCOMPARE(mainCalls.size(), 4);
    QCOMPARE(mainCalls[1].toList(), call({"setData", "volume", "0"}));
    QCOMPARE(mainCalls[2].toList(), call({"setData", "userInfo", ""}));
    QCOMPARE(mainCalls[3].toList(), call({"setData", "repeatState", ""}));
    // The bridge's own copy of the volume follows the relayed value and is 0.
    QCOMPARE(m_window->bridge()->volume(), 0);
}

void TestBridge::indexAndParagraphAnnouncements()
{
    WebApi::dataFrame()->evaluateJavaScript("store = {downloadState: '{\"a1\":1}'};");
    // The "index" announcement asks the data page only for downloadState and hands the answer to
    // the main page unchanged; the paragraph frame gets nothing.
    m_window->bridge()->pageLoaded(QStringLiteral("index"));
    QCOMPARE(calls(WebApi::dataFrame()), QVariantList({call({"getData", "downloadState"})}));
    QCOMPARE(calls(WebApi::mainFrame()),
             QVariantList({call({"setData", "downloadState", "{\"a1\":1}"})}));
    QVERIFY(calls(WebApi::paragraphFrame()).isEmpty());

    clearCalls();
    // The paragraph announcement goes through the paragraph bridge and touches only the paragraph
    // frame, with the language "fr".
    m_paragraphBridge->pageLoaded(QStringLiteral("paragraph"));
    QCOMPARE(calls(WebApi::paragraphFrame()), QVariantList({call({"paragraph.setLang", "fr"})}));
    QVERIFY(calls(WebApi::mainFrame()).isEmpty());
    QVERIFY(calls(WebApi::dataFrame()).isEmpty());
}

void TestBridge::settingsPushReordersArguments()
{
    // fromList reads the values by position and setSet sends them in another order: Large (0) and
    // Night (1) stay first, then tap (6), middle (4), explain (5), Verdana (3) and left (2); "5"
    // at index 7 is not sent.
    hark::PreferenceValues v = hark::PreferenceValues::fromList(
        {"Large", "Night", "left", "Verdana", "middle", "explain", "tap", "5"});
    WebApi::pushSettings(v);
    QCOMPARE(calls(WebApi::mainFrame()),
             QVariantList({call(
                 {"setSet", "Large", "Night", "tap", "middle", "explain", "Verdana", "left"})}));
    // The paragraph page receives only explainTipState, here the value at index 5.
    QCOMPARE(calls(WebApi::paragraphFrame()),
             QVariantList({call({"paragraph.saveState", "explainTipState", "explain"})}));
}

void TestBridge::translationStateHasOneOwner()
{
    // A page switches translations off: the window, the dialog, the file and
    // the next announcement all carry "off", never an older copy.
    WebApi::mainFrame()->evaluateJavaScript("WebApi.setTranslationState('off');");
    // The window, the bridge, the dialog and the stored file are each checked, so a stale copy in
    // any one of them fails the test.
    QCOMPARE(m_window->preferences().translationState, QStringLiteral("off"));
    QCOMPARE(m_window->bridge()->preferenceValues().translationState, QStringLiteral("off"));
    QCOMPARE(m_window->preferencesDialog()->values().translationState, QStringLiteral("off"));
    QCOMPARE(hark::PreferenceValues::loadStored().translationState, QStringLiteral("off"));

    clearCalls();
    WebApi::mainFrame()->evaluateJavaScript("WebApi.pageLoaded('local');");
    const QVariantList setSet = calls(WebApi::mainFrame()).value(0).toList();
    QCOMPARE(setSet.value(0).toString(), QStringLiteral("setSet"));
    // Index 0 holds the function name, so index 3 is the third setting, translationState.
    QCOMPARE(setSet.value(3).toString(), QStringLiteral("off"));
    // Restores "on", because the window and the stored file carry the setting into later tests.
    m_window->setTranslationState(QStringLiteral("on"));
}

void TestBridge::saveDataForwardsAndGatesTranslation()
{
    WebApi* bridge = m_window->bridge();
    QVERIFY(m_window->preferencesDialog());
    auto* control = m_window->preferencesDialog()->findChild<QComboBox*>("translationState");
    QVERIFY(control);

    // hasTranslation both gates the dialog's translationState control and is forwarded to the data
    // and paragraph pages like any other key.
    bridge->saveData("hasTranslation", "false");
    QVERIFY(!control->isEnabled());
    QCOMPARE(calls(WebApi::dataFrame()),
             QVariantList({call({"setData", "hasTranslation", "false"})}));
    QCOMPARE(calls(WebApi::paragraphFrame()),
             QVariantList({call({"paragraph.saveState", "hasTranslation", "false"})}));

    bridge->saveData("hasTranslation", "true");
    QVERIFY(control->isEnabled());
    bridge->saveData("volume", "35");
    // last() is used because the earlier saveData calls are still in the list within this test.
    QCOMPARE(calls(WebApi::dataFrame()).last().toList(), call({"setData", "volume", "35"}));
}

void TestBridge::valuesWithQuotesReachThePages()
{
    const QString key = QStringLiteral("it's");
    // Mixes backslashes, both quote kinds, a newline, a closing script tag and text that would end
    // a quoted script string early; the exact comparisons require both key and value to arrive as
    // single unchanged arguments.
    const QString value = QStringLiteral("C:\\dir\\\"x\"\n</script>'); alert(1); ('");
    m_window->bridge()->saveData(key, value);
    QCOMPARE(calls(WebApi::dataFrame()), QVariantList({call({"setData", key, value})}));
    QCOMPARE(calls(WebApi::paragraphFrame()),
             QVariantList({call({"paragraph.saveState", key, value})}));
}

void TestBridge::zipDirHasNoTrailingSeparator()
{
    m_window->bridge()->getZipDir();
    QString folder = hark::dataFolder();
    // dataFolder() ends with one separator; chop(1) drops it, and the next check rules out a
    // second one.
    folder.chop(1);
    QVERIFY(!folder.endsWith('/'));
    QCOMPARE(calls(WebApi::mainFrame()), QVariantList({call({"setZipDir", folder})}));
}

void TestBridge::gotoLocalAndOnline()
{
    WebApi* bridge = m_window->bridge();
    QWebFrame* main = WebApi::mainFrame();
    // Opens the ready flag so the check after gotoLocal shows that gotoLocal clears it.
    bridge->pageLoaded("main");
    QVERIFY(WebApi::mainPageReady());
    // Shown first so the checks can tell that gotoLocal keeps the paragraph window visible while
    // gotoOnline hides it.
    m_paragraphHost->show();

    QSignalSpy done(main, &QWebFrame::loadFinished);
    bridge->gotoLocal("12", "345");
    // The flag is cleared at once, before the new page has loaded.
    QVERIFY(!WebApi::mainPageReady());
    QCOMPARE(bridge->pageMode(), QStringLiteral("local"));
    QVERIFY(m_paragraphHost->isVisible());
    // The spy was created before gotoLocal, so this waits for the load that gotoLocal started.
    QVERIFY(done.wait(10000));
    QVERIFY(main->url().path().endsWith("/local/local.html"));
    // The query carries lang, channelId and articleId, in that order, with the two ids passed to
    // gotoLocal.
    QCOMPARE(main->url().query(), QStringLiteral("lang=fr&channelId=12&articleId=345"));
    QCOMPARE(main->evaluateJavaScript("typeof WebApi").toString(), QStringLiteral("object"));

    bridge->gotoOnline();
    QVERIFY(!m_paragraphHost->isVisible());
    QCOMPARE(bridge->pageMode(), QStringLiteral("online"));
    QVERIFY(!WebApi::mainPageReady());
    // wait() waits for a new emission, so the same spy serves for the second navigation.
    QVERIFY(done.wait(10000));
    QCOMPARE(main->url().toString(), m_window->startPageUrl());
}

void TestBridge::showInfoReusesOneBox()
{
    // A fixed geometry keeps the centring arithmetic below predictable.
    m_window->setGeometry(100, 120, 920, 675);
    // Through the data bridge, which is not under the main window.
    WebApi::dataFrame()->evaluateJavaScript("ListenApi.showInfo('premier');");
    WebApi::dataFrame()->evaluateJavaScript("ListenApi.showInfo('second');");
    const auto boxes = QApplication::topLevelWidgets();
    int visibleBoxes = 0;
    QMessageBox* shown = nullptr;
    for (QWidget* w : boxes) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
            ++visibleBoxes;
            shown = b;
        }
    }
    QCOMPARE(visibleBoxes, 1);
    QCOMPARE(shown->text(), QStringLiteral("second"));
    QCOMPARE(shown->windowTitle(), QStringLiteral("Harkling"));
    QVERIFY(!shown->isModal());
    // Centred on the main window's x, y, width and height, halves truncated.
    const int w = shown->width();
    const int h = shown->height();
    // Halves use integer division: a box 301 wide over the window at x 100 and width 920 lands at
    // 100 + 460 - 150 = 410.
    QCOMPARE(shown->geometry(), QRect(m_window->x() + m_window->width() / 2 - w / 2,
                                      m_window->y() + m_window->height() / 2 - h / 2, w, h));
    // Moving the main window and asking again re-centres the same box.
    m_window->move(37, 51);
    // The move may be applied later by the window system, so the test waits until pos() reports
    // it.
    QVERIFY(hark::test::waitUntil([&] { return m_window->pos() == QPoint(37, 51); }));
    WebApi::dataFrame()->evaluateJavaScript("ListenApi.showInfo('troisième');");
    QCOMPARE(shown->text(), QStringLiteral("troisième"));
    QCOMPARE(shown->geometry().topLeft(),
             QPoint(37 + m_window->width() / 2 - shown->width() / 2,
                    51 + m_window->height() / 2 - shown->height() / 2));
    // Hidden so later tests find no visible box left over.
    shown->hide();
}

void TestBridge::printEnableRules()
{
    WebApi* bridge = m_window->bridge();
    QAction* print = m_window->findChild<QAction*>("action_Print");
    QVERIFY(print);
    // Disabling first makes sure that the enabled state seen next comes from setHtmlPage.
    bridge->setPrintAble(false);
    QVERIFY(!print->isEnabled());
    // setHtmlPage, called from script here and from C++ below, enables printing and sets the print
    // title each time.
    WebApi::mainFrame()->evaluateJavaScript(
        "WebApi.setHtmlPage('<p>Le petit déjeuner</p>', 'Article 1');");
    QVERIFY(print->isEnabled());
    QCOMPARE(m_window->printTitle(), QStringLiteral("Article 1"));
    bridge->setPrintAble(false);
    QVERIFY(!print->isEnabled());
    bridge->setHtmlPage("<p>x</p>", "Article 2");
    QVERIFY(print->isEnabled());
}

void TestBridge::simpleRelays()
{
    m_window->bridge()->jumpToNextSentence();
    m_window->bridge()->jumpToPreviousSentence();
    // Calls made on the paragraph bridge also land in the main frame, as article functions, and
    // the index stays the string "3".
    m_paragraphBridge->setHideDisplayTipIndex("3");
    m_paragraphBridge->paragraphFillwordSuccess();
    QCOMPARE(calls(WebApi::mainFrame()),
             QVariantList({call({"media.nextSentence"}), call({"media.previousSentence"}),
                           call({"article.setHideDisplayTipIndex", "3"}),
                           call({"article.paragraphFillwordSuccess"})}));
}

void TestBridge::serviceHostsFollowTheEnvironment()
{
    // The page reads the hosts through its bridge, never from a copy of its own.
    const QString read = QStringLiteral("(function(){ var h = JSON.parse(WebApi.serviceHosts());"
                                        " return h.api + ' ' + h.apiTls; })()");
    qputenv("HARK_API_HOST", "127.0.0.1:18080");
    qputenv("HARK_API_TLS_HOST", "127.0.0.1:18443");
    QCOMPARE(WebApi::mainFrame()->evaluateJavaScript(read).toString(),
             QStringLiteral("http://127.0.0.1:18080 https://127.0.0.1:18443"));
    qunsetenv("HARK_API_HOST");
    qunsetenv("HARK_API_TLS_HOST");
    // With the variables unset, both fall back to kDefaultApiHost.
    QCOMPARE(WebApi::mainFrame()->evaluateJavaScript(read).toString(),
             QStringLiteral("http://") + hark::hosts::kDefaultApiHost +
                 QStringLiteral(" https://") + hark::hosts::kDefaultApiHost);
}

// Creates the application and runs the private slots in declaration order, which matters because
// tests share the window and the static bridge state.
QTEST_MAIN(TestBridge)
#include "tst_bridge.moc"
