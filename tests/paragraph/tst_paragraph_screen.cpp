#include "TestEnv.h"
#include "TestMedia.h"
#include "bridge/WebApi.h"
#include "paragraph/Paragraph.h"
#include "playback/PlayManager.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "shell/SetDialog.h"
#include "shell/WebView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

// The real program's windows on a real X server: the main window with its
// start page and the strip it creates, looked at on the screen itself.
class TestParagraphScreen : public QObject
{
    Q_OBJECT
private slots:
    void stripShowsAboveTheMainWindow();
    void fullScreenCaptionsShowTheSameSentence();

private:
    QImage grabScreen(const QString& name);
};

QImage TestParagraphScreen::grabScreen(const QString& name)
{
    QTest::qWait(200);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Kept for a person to look at when asked for.
    const QString folder = qEnvironmentVariable("HARK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        image.save(folder + "/" + name + ".png");
    return image;
}

// The strip's panel is dark; the start page under it is light.
static bool isDark(QRgb c)
{
    return qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 80;
}

void TestParagraphScreen::stripShowsAboveTheMainWindow()
{
    // Placed over the main window's page (which opens at 100, 100).
    hark::openSettings()->setValue(hark::keys::ComponentRect, QRect(160, 240, 800, 500));
    MainWindow window;
    Paragraph* strip = window.paragraphWindow();
    QVERIFY(strip);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!strip->isVisible());
    QWebFrame* main = window.view()->page()->mainFrame();
    QVERIFY(hark::test::waitUntil(
        [&] { return main->evaluateJavaScript("document.readyState").toString() == "complete"; }));

    // A point inside the strip's panel, below its button bar.
    const QPoint probe = QPoint(160, 240) + QPoint(30, 70);
    const QImage before = grabScreen("paragraph-before");
    QVERIFY2(!isDark(before.pixel(probe)), "the start page is light under the strip's place");

    // The page shows the strip and feeds it, as the article view does.
    main->evaluateJavaScript(
        "WebApi.setDesktopState('desktopOn');"
        "WebApi.setParagaraph('sentence', "
        "'C======est l======été, on part à la plage.');"
        "WebApi.setParagaraph('trans', '{\"chinese\":\"夏天到了，我们去海边。\"}');");
    QVERIFY(strip->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(strip));
    QWebFrame* page = strip->view()->page()->mainFrame();
    QVERIFY(hark::test::waitUntil([&] {
        return page->findFirstElement("#sentence").toPlainText() ==
               QStringLiteral("C'est l'été, on part à la plage.");
    }));

    const QImage shown = grabScreen("paragraph-shown");
    QVERIFY2(isDark(shown.pixel(probe)), "the strip's panel is drawn over the main window");

    // The user works in the main window: it is active and takes clicks, and
    // the strip stays over it.
    window.activateWindow();
    QTest::mouseClick(window.view(), Qt::LeftButton, {}, QPoint(500, 500));
    QImage after = grabScreen("paragraph-above");
    QCOMPARE(strip->geometry(), QRect(160, 240, 800, 500));
    QVERIFY2(isDark(after.pixel(probe)), "the strip's panel is drawn over the main window");

    // Another of the program's windows, shown later over the same place,
    // comes forward: the strip is raised over it too.
    QWidget* dialog = window.preferencesDialog();
    window.showPreferencesCentred();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    const QPoint inBoth = dialog->geometry().intersected(QRect(170, 300, 780, 80)).center();
    QVERIFY(!inBoth.isNull());
    after = grabScreen("paragraph-above-dialog");
    QVERIFY2(isDark(after.pixel(inBoth)), "the strip stays over a window that comes forward");
    dialog->hide();
    after = grabScreen("paragraph-above");

    // Below the panel the window lets the main window show through.
    QVERIFY2(!isDark(after.pixel(QPoint(160, 240) + QPoint(400, 300))),
             "the see-through part of the strip shows the main window");
    // Light sentence text is drawn on the panel.
    int light = 0;
    for (int y = 240 + 50; y < 240 + 100; ++y)
        for (int x = 200; x < 900; ++x)
            light += qGray(after.pixel(x, y)) > 200;
    QVERIFY2(light > 100, qPrintable(QString::number(light)));

    // Closing the main window closes the strip.
    window.close();
    QVERIFY(!strip->isVisible());
}

void TestParagraphScreen::fullScreenCaptionsShowTheSameSentence()
{
    MainWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWebFrame* main = window.view()->page()->mainFrame();
    QVERIFY(hark::test::waitUntil(
        [&] { return main->evaluateJavaScript("document.readyState").toString() == "complete"; }));
    const QString video = hark::test::patternVideo(6);
    QVERIFY(!video.isEmpty());
    main->evaluateJavaScript(
        QStringLiteral("WebApi.initPlay('%1', 'local', [0, 3000], 'video');").arg(video));
    auto* player = qobject_cast<VelDataBase::PlayManager*>(window.bridge()->mediaPlayer());
    QVERIFY(player);

    // The article view's sentence reaches the strip as sent and the
    // captions prepared for display.
    main->evaluateJavaScript(
        "WebApi.setDesktopState('desktopOn');"
        "WebApi.setParagaraph('sentence', "
        "'Il m======a dit : ;;;;;;<i>Viens</i> !;;;;;;');"
        "WebApi.setParagaraph('trans', '{\"chinese\":\"他对我说：来吧！\"}');");
    QWebFrame* stripPage = window.paragraphWindow()->view()->page()->mainFrame();
    QVERIFY(hark::test::waitUntil([&] {
        return stripPage->findFirstElement("#sentence").toPlainText() ==
               QStringLiteral("Il m'a dit : \"Viens !\"");
    }));
    QCOMPARE(player->captionLabel()->text(), QStringLiteral("Il m'a dit : \"Viens !\""));
    QCOMPARE(player->translationCaptionLabel()->text(), QStringLiteral("他对我说：来吧！"));
    QVERIFY(player->captionLabel()->isHidden());

    // Full screen shows the captions over the picture.
    main->evaluateJavaScript("WebApi.setVideoFullscreen('true');");
    QVERIFY(hark::test::waitUntil([&] { return window.isFullScreen(); }));
    QVERIFY(player->captionLabel()->isVisible());
    QVERIFY(player->translationCaptionLabel()->isVisible());
    // The strip has taken the shape of its panel, leaving the picture free.
    QTRY_VERIFY(!window.paragraphWindow()->mask().isEmpty());
    const QImage screen = grabScreen("captions-fullscreen");
    const QRect caption(player->captionLabel()->mapToGlobal(QPoint(0, 0)),
                        player->captionLabel()->size());
    int light = 0;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x)
            light += qGray(screen.pixel(x, y)) > 200;
    QVERIFY2(light > 50, qPrintable(QString::number(light)));
    main->evaluateJavaScript("WebApi.exitVideoFullscreen();");
    QVERIFY(player->captionLabel()->isHidden());
}

QTEST_MAIN(TestParagraphScreen)
#include "tst_paragraph_screen.moc"
