#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "paragraph/Paragraph.h"
#include "shell/MainWindow.h"
#include "shell/WebView.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

// An article view in the real main window, using the shipped link script,
// drives the real strip the main window created; the strip's own buttons
// come back to the article view.
static const char kArticleView[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="js/paragraph-link.js"></script>
<script>
window.calls = [];
window.media = {
    next: function () { calls.push('next'); },
    desktopControl: function () { calls.push('desktopControl'); ParagraphLink.desktopControl(); }
};
</script></head>
<body><button id="desktop" style="width:120px;height:40px">desktop</button>
<script>ParagraphLink.attachDesktopButton(document.getElementById('desktop'));</script>
</body></html>)";

class TestParagraphLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void articleViewDrivesTheStrip();

private:
    QPoint centreOf(QWebView* view, const QString& selector)
    {
        return view->page()->mainFrame()->findFirstElement(selector).geometry().center();
    }
    MainWindow* m_window = nullptr;
};

void TestParagraphLink::initTestCase()
{
    m_window = new MainWindow();
    QWebFrame* main = m_window->view()->page()->mainFrame();
    // The article view comes from the application folder's static pages.
    QSignalSpy done(main, &QWebFrame::loadFinished);
    main->setHtml(QString::fromUtf8(kArticleView),
                  QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/static/"));
    QVERIFY(hark::test::waitUntil(
        [&] { return main->evaluateJavaScript("typeof ParagraphLink").toString() == "object"; }));
}

void TestParagraphLink::cleanupTestCase()
{
    delete m_window;
}

void TestParagraphLink::articleViewDrivesTheStrip()
{
    Paragraph* strip = m_window->paragraphWindow();
    QWebView* mainView = m_window->view();
    QWebFrame* main = mainView->page()->mainFrame();
    QWebFrame* stripPage = strip->view()->page()->mainFrame();
    QVERIFY(!strip->isVisible());

    // The desktop button shows the strip, and its face follows.
    QTest::mouseClick(mainView, Qt::LeftButton, {}, centreOf(mainView, "#desktop"));
    QVERIFY(strip->isVisible());
    QVERIFY(main->findFirstElement("#desktop").hasClass("on"));
    QVERIFY(hark::test::waitUntil(
        [&] { return stripPage->evaluateJavaScript("typeof paragraph === 'object'").toBool(); }));

    // Each new sentence reaches the strip, quotes and all.
    main->evaluateJavaScript(
        "ParagraphLink.sentenceChanged('C\\'est \"bon\"', 'C\\'est <b>好</b>', 'listen');");
    QCOMPARE(stripPage->findFirstElement("#sentence").toPlainText(),
             QStringLiteral("C'est \"bon\""));
    QCOMPARE(stripPage->findFirstElement("#translation").toPlainText(), QStringLiteral("C'est 好"));
    main->evaluateJavaScript("ParagraphLink.sentenceChanged('Le ___ dort', '', 'fillword');");
    QCOMPARE(stripPage->findAllElements("#sentence .blank").count(), 1);

    // The strip's buttons act on the article view; its close button hides it.
    QTest::mouseClick(strip->view(), Qt::LeftButton, {}, centreOf(strip->view(), "#next"));
    QTest::mouseClick(strip->view(), Qt::LeftButton, {}, centreOf(strip->view(), "#desktop"));
    QCOMPARE(main->evaluateJavaScript("calls.join()").toString(),
             QStringLiteral("next,desktopControl"));
    QVERIFY(!strip->isVisible());
    QVERIFY(!main->findFirstElement("#desktop").hasClass("on"));

    // The button shows it again.
    QTest::mouseClick(mainView, Qt::LeftButton, {}, centreOf(mainView, "#desktop"));
    QVERIFY(strip->isVisible());
}

QTEST_MAIN(TestParagraphLink)
#include "tst_paragraphlink.moc"
