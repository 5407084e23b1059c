/*
 * Drives the strip window (Paragraph) through its loaded page, offscreen, and checks its window
 * setup, its geometry rules, what its page shows and how clicks and drags reach the window and the
 * settings. A main-role web view loaded once in initTestCase records in window.calls what the
 * strip's buttons ask of the main page. init clears that list and the settings file before each
 * case, so calls and stored rectangles come from that case alone. Most cases build a Paragraph,
 * wait for its page with waitForPage, then relay sentences or send mouse events and compare the
 * page, the window and the stored rectangle.
 */
#include "TestEnv.h"
#include "bridge/ParagraphRelay.h"
#include "bridge/WebApi.h"
#include "paragraph/Paragraph.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>
#include <memory>

// The real strip window on its shipped page, offscreen. Every case starts
// without a settings file.
class TestParagraph : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowSetUp();
    void defaultGeometry_data();
    void defaultGeometry();
    void geometryFromSettings_data();
    void geometryFromSettings();
    void pageAnswersItsAnnouncement();
    void pageShowsWhatIsRelayed();
    void windowTakesTheShapeOfThePanel();
    void buttonsActOnThePlayingPage();
    void dragMovesAndKeepsTheWindow();
    void anyClickEndKeepsTheGeometry();
    void dragStatesFromThePage();

private:
    // Waits until the shipped page is loaded and has its bridge.
    bool waitForPage(Paragraph& p);
    // Returns the element's centre in the page's own coordinates, which the tests pass to QTest as
    // a point local to the view.
    QPoint centreOf(Paragraph& p, const QString& selector);
    // Reads the stored component rectangle; with nothing stored this is a null QRect, so a
    // comparison against an expected rectangle fails instead of passing by chance.
    QRect storedRect();
    // A mouse move with the button held, at a point of the screen.
    void sendMove(QWidget* view, const QPoint& global);

    // Owns the main-role view and its bridge for the whole run, so WebApi::mainFrame() stays set
    // for init and for buttonsActOnThePlayingPage.
    std::unique_ptr<QWidget> m_playingHost;
};

bool TestParagraph::waitForPage(Paragraph& p)
{
    QWebFrame* frame = p.view()->page()->mainFrame();
    // Polls until the page's script globals exist and the document has finished loading; checking
    // readyState alone could pass before the bridge object has been added.
    return hark::test::waitUntil([&] {
        return frame
            ->evaluateJavaScript("typeof paragraph === 'object' && "
                                 "typeof ParagraphApi === 'object' && "
                                 "document.readyState === 'complete'")
            .toBool();
    });
}

QPoint TestParagraph::centreOf(Paragraph& p, const QString& selector)
{
    const QWebElement e = p.view()->page()->mainFrame()->findFirstElement(selector);
    return e.geometry().center();
}

QRect TestParagraph::storedRect()
{
    return hark::openSettings()->value(hark::keys::ComponentRect).toRect();
}

void TestParagraph::sendMove(QWidget* view, const QPoint& global)
{
    // The event's own button is NoButton while the held buttons include LeftButton, as a real move
    // during a drag is reported; the local point is derived from the global one so both agree.
    QMouseEvent move(QEvent::MouseMove, view->mapFromGlobal(global), global, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

void TestParagraph::initTestCase()
{
    // A stand-in for the main page, which the strip's buttons act on.
    m_playingHost = std::make_unique<QWidget>();
    auto* view = new QWebView(m_playingHost.get());
    auto* bridge = new WebApi(view, WebApi::Role::Main);
    bridge->attachToView(view);
    QSignalSpy done(view, &QWebView::loadFinished);
    view->load(QUrl::fromLocalFile(hark::test::sourceDir() +
                                   "/tests/paragraph/fixtures/media_recorder.html"));
    // Waits up to ten seconds for the page to load; later cases read window.calls from it, so a
    // failed load stops the run here.
    QVERIFY(done.wait(10000));
}

void TestParagraph::init()
{
    QFile::remove(hark::settingsFilePath());
    // Empties the list of calls recorded by the main page, so that buttonsActOnThePlayingPage can
    // compare the exact ordered list.
    WebApi::mainFrame()->evaluateJavaScript("window.calls = [];");
}

void TestParagraph::cleanup()
{
    // Leaves no settings file behind, so a rectangle stored by one case cannot become the starting
    // geometry of another.
    QFile::remove(hark::settingsFilePath());
}

void TestParagraph::windowSetUp()
{
    Paragraph p;
    QVERIFY(p.isWindow());
    QCOMPARE(int(p.windowFlags()), 0x40C0B);
    QVERIFY(p.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(p.styleSheet(), QStringLiteral("background-color:transparent;"));
    QCOMPARE(p.objectName(), QStringLiteral("paragraph"));
    QCOMPARE(p.view()->parentWidget(), &p);
    QCOMPARE(p.view()->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(p.bridge()->parent(), p.view());
    QVERIFY(!p.isVisible());
    // A new strip starts hidden and not dragging; it is shown only when a case calls show().
    QVERIFY(!p.isDragging());
    // Its page is the process-wide paragraph frame and sees only its own name.
    QCOMPARE(WebApi::paragraphFrame(), p.view()->page()->mainFrame());
    QVERIFY(waitForPage(p));
    QCOMPARE(p.view()->url(),
             QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/local/paragraph.html"));
    // Only ParagraphApi is defined in the strip's page; WebApi and ListenApi are absent there.
    QCOMPARE(p.view()->page()->mainFrame()->evaluateJavaScript(
                 "[typeof WebApi, typeof ListenApi, typeof ParagraphApi].join()"),
             QVariant("undefined,undefined,object"));
    // Reading the geometry wrote nothing.
    QVERIFY(!QFile::exists(hark::settingsFilePath()));
}

void TestParagraph::defaultGeometry_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The rows fit a rule of a fixed 800 x 500 size, x centred in the available area and y 200
    // above its bottom edge: (1920 - 800) / 2 = 560 and 1040 - 200 = 840.
    QTest::newRow("1920 x 1040") << QRect(0, 0, 1920, 1040) << QRect(560, 840, 800, 500);
    // (1365 - 800) / 2 = 282.5 is truncated to 282, and y is 728 - 200 = 528.
    QTest::newRow("odd width halves down") << QRect(0, 0, 1365, 728) << QRect(282, 528, 800, 500);
    // The available area's left edge is added: 1920 + (1280 - 800) / 2 = 2160, and y is 1024 - 200
    // = 824.
    QTest::newRow("primary screen right of another")
        << QRect(1920, 0, 1280, 1024) << QRect(2160, 824, 800, 500);
    // The bottom edge is the top plus the height, 32 + 1048 = 1080, so y is 1080 - 200 = 880.
    QTest::newRow("panel on top") << QRect(0, 32, 1920, 1048) << QRect(560, 880, 800, 500);
}

void TestParagraph::defaultGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(Paragraph::defaultGeometry(available), expected);
}

void TestParagraph::geometryFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("useDefault");
    QTest::newRow("nothing stored") << QVariant() << true;
    QTest::newRow("stored rectangle") << QVariant(QRect(12, 34, 800, 500)) << false;
    QTest::newRow("not a rectangle") << QVariant("somewhere") << true;
    // A stored value is used only when it converts to a non-empty rectangle; a missing value, a
    // string or a zero-size rectangle all fall back to the default geometry of the primary screen.
    QTest::newRow("empty rectangle") << QVariant(QRect(5, 5, 0, 0)) << true;
}

void TestParagraph::geometryFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, useDefault);
    // Nothing is written for the first row, so the Paragraph reads from a settings file that does
    // not exist.
    if (stored.isValid())
        hark::openSettings()->setValue(hark::keys::ComponentRect, stored);
    Paragraph p;
    const QRect expected =
        useDefault
            ? Paragraph::defaultGeometry(QGuiApplication::primaryScreen()->availableGeometry())
            : stored.toRect();
    QCOMPARE(p.geometry(), expected);
}

void TestParagraph::pageAnswersItsAnnouncement()
{
    Paragraph p;
    QVERIFY(waitForPage(p));
    // The page announces itself; the bridge answers with the language.
    QTRY_COMPARE(p.view()->page()->mainFrame()->evaluateJavaScript("paragraph.state().lang"),
                 QVariant("fr"));
}

void TestParagraph::pageShowsWhatIsRelayed()
{
    Paragraph p;
    p.show();
    QVERIFY(waitForPage(p));
    QWebFrame* frame = p.view()->page()->mainFrame();
    auto text = [&](const QString& id) { return frame->findFirstElement("#" + id).toPlainText(); };
    auto shown = [&](const QString& id) {
        return frame
                   ->evaluateJavaScript(
                       QStringLiteral("getComputedStyle(document.getElementById('%1')).display")
                           .arg(id))
                   .toString() != "none";
    };
    using hark::paragraph::relaySentence;
    // The expected text shows the marker runs turned into an apostrophe and into double quotes,
    // and the tags removed while their text is kept.
    relaySentence(WebApi::paragraphFrame(), nullptr, "sentence",
                  "C======est <b>l======été</b>, dit-il ;;;;;;oui;;;;;;");
    QCOMPARE(text("sentence"), QStringLiteral("C'est l'été, dit-il \"oui\""));
    // A trans message is JSON, and its chinese field becomes the translation text.
    relaySentence(WebApi::paragraphFrame(), nullptr, "trans", R"({"chinese":"这是夏天"})");
    QCOMPARE(text("translation"), QStringLiteral("这是夏天"));
    QVERIFY(shown("translation"));
    // A dictTrans message that is not JSON is shown as its plain text, with the tags removed.
    relaySentence(WebApi::paragraphFrame(), nullptr, "dictTrans", "<i>不是</i> JSON");
    QCOMPARE(text("translation"), QStringLiteral("不是 JSON"));

    // The translation follows the page's translation state and availability.
    frame->evaluateJavaScript("paragraph.saveState('translationState', 'off');");
    QVERIFY(!shown("translation"));
    frame->evaluateJavaScript("paragraph.saveState('translationState', 'on');");
    QVERIFY(shown("translation"));
    // Setting hasTranslation to false hides both the translation and the translate button, even
    // though translationState is still on.
    frame->evaluateJavaScript("paragraph.saveState('hasTranslation', 'false');");
    QVERIFY(!shown("translation"));
    QVERIFY(!shown("translate"));

    // Fill-word: each run of underscores is a blank to find; a choice shows apart.
    relaySentence(WebApi::paragraphFrame(), nullptr, "fillword", "Le ____ dort sous la ___.");
    // Two runs of underscores give two .blank elements.
    QCOMPARE(frame->findAllElements("#sentence .blank").count(), 2);
    QVERIFY(text("sentence").startsWith("Le "));
    QVERIFY(!shown("choised"));
    relaySentence(WebApi::paragraphFrame(), nullptr, "choised", "chat");
    QCOMPARE(text("choised"), QStringLiteral("chat"));
    QVERIFY(shown("choised"));
    // The markup of a sentence is never run as markup.
    relaySentence(WebApi::paragraphFrame(), nullptr, "sentence", "<img src=x onerror=\"x=1\">ok");
    QCOMPARE(frame->findAllElements("#sentence img").count(), 0);
    QCOMPARE(text("sentence"), QStringLiteral("ok"));
}

void TestParagraph::windowTakesTheShapeOfThePanel()
{
    Paragraph p;
    p.show();
    QVERIFY(waitForPage(p));
    QWebFrame* frame = p.view()->page()->mainFrame();
    auto panel = [&] { return frame->findFirstElement("#strip").geometry(); };
    // The mask is applied after the page lays the panel out, so the compare retries until the
    // mask's bounding box equals the #strip element's rectangle.
    QTRY_COMPARE(p.mask().boundingRect(), panel());
    // The panel's rounded corners are cut off; its middle is in.
    QVERIFY(!p.mask().contains(panel().topLeft()));
    QVERIFY(p.mask().contains(panel().center()));
    QVERIFY(panel().height() < 200);
    // A sentence that wraps makes the panel taller, and the shape follows.
    const QRect before = panel();
    hark::paragraph::relaySentence(
        WebApi::paragraphFrame(), nullptr, "sentence",
        QString("Une phrase assez longue pour passer à la ligne. ").repeated(4));
    // Four repeats of the sentence make it wrap; the mask must then grow with the panel, not keep
    // its first height.
    QTRY_VERIFY(panel().height() > before.height());
    QTRY_COMPARE(p.mask().boundingRect(), panel());
}

void TestParagraph::buttonsActOnThePlayingPage()
{
    Paragraph p;
    p.show();
    QVERIFY(waitForPage(p));
    QWebFrame* frame = p.view()->page()->mainFrame();
    auto click = [&](const QString& id) {
        QTest::mouseClick(p.view(), Qt::LeftButton, {}, centreOf(p, "#" + id));
    };
    // Stopped: the play button plays.
    click("play");
    // The player reports that it plays (as the listening engine does).
    frame->evaluateJavaScript("paragraph.setPlayState('pause');");
    QVERIFY(frame->findFirstElement("#play").hasClass("playing"));
    click("play");
    frame->evaluateJavaScript("paragraph.setPlayState('play');");
    QVERIFY(!frame->findFirstElement("#play").hasClass("playing"));
    for (const char* id : {"next", "pre", "translate", "repeat", "modeBtn", "desktop"})
        click(id);
    // In fill-word the strip offers the check of the article view's blanks.
    QVERIFY(!frame->findFirstElement("#fillCheck").geometry().isValid());
    hark::paragraph::relaySentence(WebApi::paragraphFrame(), nullptr, "fillword", "Le ___ dort");
    // Shown once the page has laid the change out.
    QTRY_VERIFY(frame->findFirstElement("#fillCheck").geometry().isValid());
    click("fillCheck");
    QCOMPARE(WebApi::mainFrame()->evaluateJavaScript("JSON.stringify(window.calls)").toString(),
             QStringLiteral(R"([["media.play",0,true],["media.pause"],["media.next"],)"
                            R"(["media.pre"],["media.translateControl"],["media.repeatControl"],)"
                            R"(["media.modeControl"],["media.desktopControl"],)"
                            R"(["article.paragraphFillwordSuccess"]])"));
}

void TestParagraph::dragMovesAndKeepsTheWindow()
{
    Paragraph p;
    p.setGeometry(200, 300, 800, 500);
    p.show();
    QVERIFY(waitForPage(p));
    QWidget* view = p.view();
    const QPoint handle = centreOf(p, "#handle");
    const QPoint grab = view->mapToGlobal(handle);

    // Moves before the handle is pressed leave the window where it is.
    sendMove(view, grab + QPoint(30, 30));
    // Without a press on the handle, a held-button move does not carry the window.
    QCOMPARE(p.pos(), QPoint(200, 300));

    QTest::mousePress(view, Qt::LeftButton, {}, handle);
    QVERIFY(p.isDragging());
    // The window follows the cursor, keeping the pressed point under it.
    sendMove(view, grab + QPoint(5, 0));
    // The window moves by the cursor's offset from where it was pressed: (200, 300) + (5, 0) =
    // (205, 300), then + (45, -20) = (245, 280), then + (-65, 10) = (135, 310).
    QCOMPARE(p.pos(), QPoint(205, 300));
    sendMove(view, grab + QPoint(45, -20));
    QCOMPARE(p.pos(), QPoint(245, 280));
    sendMove(view, grab + QPoint(-65, 10));
    QCOMPARE(p.pos(), QPoint(135, 310));
    // Moves during a drag write nothing; only the release stores the rectangle.
    QVERIFY(!QFile::exists(hark::settingsFilePath()));

    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFromGlobal(grab + QPoint(-65, 10)));
    QVERIFY(!p.isDragging());
    QCOMPARE(storedRect(), QRect(135, 310, 800, 500));
    // After the release, moves no longer carry the window.
    sendMove(view, grab + QPoint(100, 100));
    QCOMPARE(p.pos(), QPoint(135, 310));

    // A new window opens where the strip was left.
    Paragraph again;
    // A new window reads the rectangle stored at the release, so it opens at (135, 310) and not at
    // the default geometry.
    QCOMPARE(again.geometry(), QRect(135, 310, 800, 500));
}

void TestParagraph::anyClickEndKeepsTheGeometry()
{
    // As a capture change does on Windows, the end of any press in the page
    // stores the geometry and ends a drag.
    Paragraph p;
    p.setGeometry(10, 20, 800, 500);
    p.show();
    QVERIFY(waitForPage(p));
    // The click lands on the sentence, not the handle, yet its release still stores the window's
    // rectangle.
    QTest::mouseClick(p.view(), Qt::LeftButton, {}, centreOf(p, "#sentence"));
    QCOMPARE(storedRect(), QRect(10, 20, 800, 500));
}

void TestParagraph::dragStatesFromThePage()
{
    Paragraph p;
    p.setGeometry(40, 50, 800, 500);
    // The window is never shown here; drag states arrive through ParagraphApi alone.
    QVERIFY(waitForPage(p));
    QWebFrame* frame = p.view()->page()->mainFrame();
    frame->evaluateJavaScript("ParagraphApi.setDragState('start');");
    QVERIFY(p.isDragging());
    frame->evaluateJavaScript("ParagraphApi.setDragState('moving');");
    QVERIFY(p.isDragging());
    QVERIFY(!QFile::exists(hark::settingsFilePath()));
    // Only the 'end' state ends the drag and stores the rectangle; 'start' and 'moving' leave the
    // settings file absent.
    frame->evaluateJavaScript("ParagraphApi.setDragState('end');");
    QVERIFY(!p.isDragging());
    QCOMPARE(storedRect(), QRect(40, 50, 800, 500));
}

QTEST_MAIN(TestParagraph)
#include "tst_paragraph.moc"
