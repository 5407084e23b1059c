/*
 * Tests the main window's menu actions: the About and shortcut texts and their message boxes, the
 * site links and the copy action. It also covers the print path. One MainWindow is built for the
 * whole run after the data folder is cleared, and each case drives it through actions found by
 * object name. whileModal runs an action that opens a modal dialog, records that dialog from a
 * polling timer and then dismisses it. The print cases rely on declaration order:
 * printEnabledState must run before any case gives the window content. The PDF case runs pdfinfo
 * and pdftotext from the system.
 */
#include "TestEnv.h"
#include "base/AppPaths.h"
#include "settings/DataFolder.h"
#include "settings/ServiceHosts.h"
#include "shell/MainWindow.h"
#include "shell/WebView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QTextBrowser>
#include <QTimer>
#include <QWebView>
#include <QtTest>
#include <functional>
#include <memory>

// Receives what the actions hand to the desktop's URL handler.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Each URL given to the handler is added here in call order, so the test can check which
    // address each action opened.
    QList<QUrl> opened;
public slots:
    // setUrlHandler calls this by the name "open", so it must remain a slot with this signature.
    void open(const QUrl& url) { opened << url; }
};

// What a modal window looked like while it was up.
struct ModalSeen
{
    bool seen = false;
    QString className;
    QString title;
    QString text;
    QStringList buttons;
    // This is the dialog's parent widget, so the test can check that the dialog belongs to the
    // main window.
    QWidget* parent = nullptr;
};

// Runs act(), which opens a modal window and blocks; a timer notes that
// window and dismisses it. Anything else left modal after 10 s is closed, so
// a wrong window fails the test instead of hanging it.
static ModalSeen whileModal(const std::function<void()>& act)
{
    // A poll every 20 ms runs inside the dialog's own event loop, because act() blocks in exec
    // until the dialog closes.
    ModalSeen m;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            m.seen = true;
            m.className = QString::fromLatin1(dialog->metaObject()->className());
            m.title = dialog->windowTitle();
            m.parent = dialog->parentWidget();
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                m.text = box->text();
                for (QAbstractButton* b : box->buttons())
                    m.buttons << b->text();
            }
            poll.stop();
            // Rejecting the dialog ends its exec, so act() returns and the poll stops.
            dialog->done(QDialog::Rejected);
        } else if (clock.elapsed() > 10000) {
            // If no dialog shows within 10 s, the poll closes any other modal widget so that act()
            // can return. seen stays false, and the test fails.
            poll.stop();
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    poll.start();
    act();
    // If act() returned without opening a dialog, the poll stops here with seen still false.
    poll.stop();
    return m;
}

class TestActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void aboutText();
    void shortcutsText();
    void messageBoxes_data();
    void messageBoxes();
    void siteAddresses();
    void copy_data();
    void copy();
    void printEnabledState();
    void printPageWritesThePdf();
    void printerIsReused();
    void printActionPreviewsTheContent();

private:
    QAction* action(const char* name) const
    {
        // This finds the action by its object name and returns null if no such action exists.
        return m_window->findChild<QAction*>(QLatin1String(name));
    }

    std::unique_ptr<MainWindow> m_window;
};

void TestActions::initTestCase()
{
    // Clearing the data folder first makes the window start from default settings.
    QDir(hark::dataFolder()).removeRecursively();
    m_window = std::make_unique<MainWindow>();
    QSignalSpy loaded(m_window->view(), &QWebView::loadFinished);
    // The view must finish its first load within 20 s before any case runs.
    QVERIFY(loaded.wait(20000));
}

void TestActions::cleanupTestCase()
{
    // The window is destroyed before QTEST_MAIN's application object goes away.
    m_window.reset();
}

void TestActions::aboutText()
{
    const QString text = m_window->aboutText();
    const QString name = MainWindow::tr("Harkling");
    QCOMPARE(text, QStringLiteral("《") + name + QStringLiteral("》桌面版\r\n\r\n版本： 3.4.0") +
                       QStringLiteral("\r\n官方网站： ") + hark::hosts::kWebSiteAddress);
    // Ends with the address itself, no line break after it.
    QVERIFY(text.endsWith(hark::hosts::kWebSiteAddress));
    QVERIFY(hark::hosts::kWebSiteAddress.startsWith(QStringLiteral("http")));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The text has four CRLF-separated lines: a heading, a blank line, the version and the site
    // address. There is no break at the end.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QStringLiteral("版本： ") + hark::kVersion);
}

void TestActions::shortcutsText()
{
    const QStringList lines = m_window->shortcutsText().split(QStringLiteral("\r\n"));
    const QStringList keys{"播放/暂停 （空格键）", "上一句 （←）",        "下一句 （→）",
                           "增大音量 （↑）",       "减小音量 （↓）",      "上一篇 （Shift + ←）",
                           "下一篇 （Shift + →）", "桌面显示 （d）",      "听力模式 （m）",
                           "播放方式 （r）",       "向上翻页 （pageUp）", "向下翻页 （pageDown）"};
    // Heading, blank line, twelve key lines, and the break after the last.
    QCOMPARE(lines.size(), 2 + keys.size() + 1);
    QCOMPARE(lines[0], QStringLiteral("《") + MainWindow::tr("Harkling") +
                           QStringLiteral("》桌面版快捷键介绍"));
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines.mid(2, keys.size()), keys);
    QCOMPARE(lines.last(), QString());
    // Line breaks are CRLF only, so two bare line feeds next to each other must never appear.
    QVERIFY(!m_window->shortcutsText().contains(QLatin1Char('\n') + QString(QLatin1Char('\n'))));
}

void TestActions::messageBoxes_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<bool>("about");
    QTest::newRow("about") << "action_About" << true;
    QTest::newRow("shortcuts") << "action_Shortcuts" << false;
}

void TestActions::messageBoxes()
{
    QFETCH(QString, actionName);
    QFETCH(bool, about);
    QAction* a = action(qPrintable(actionName));
    QVERIFY(a && a->isEnabled());
    const ModalSeen m = whileModal([a] { a->trigger(); });
    QVERIFY(m.seen);
    QCOMPARE(m.className, QStringLiteral("QMessageBox"));
    QCOMPARE(m.title, QStringLiteral("Harkling"));
    QCOMPARE(m.text, about ? m_window->aboutText() : m_window->shortcutsText());
    // The box has exactly one button, and its label is the expected one.
    QCOMPARE(m.buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(m.parent, static_cast<QWidget*>(m_window.get()));
}

void TestActions::siteAddresses()
{
    UrlRecorder urls;
    // Both schemes are routed to the recorder, so openUrl calls from the actions reach the test
    // instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    action("action_Homepage")->trigger();
    action("action_Support")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(urls.opened.size(), 2);
    QCOMPARE(urls.opened[0], QUrl(hark::hosts::kWebSiteAddress));
    QCOMPARE(urls.opened[1].path(), QStringLiteral("/Support/question.aspx"));
    // The support page is checked by path and must sit on the same host as the homepage.
    QCOMPARE(urls.opened[1].host(), urls.opened[0].host());
}

void TestActions::copy_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing selected") << false << QString();
    QTest::newRow("whole page selected") << true << QStringLiteral("Bonjour le monde");
}

void TestActions::copy()
{
    QFETCH(bool, select);
    QFETCH(QString, expected);
    QSignalSpy loaded(m_window->view(), &QWebView::loadFinished);
    m_window->view()->setHtml(QStringLiteral("<p>Bonjour le monde</p>"));
    // setHtml may finish loading before the spy starts waiting, so an already recorded signal
    // counts as well.
    QVERIFY(loaded.count() > 0 || loaded.wait(10000));
    if (select)
        m_window->view()->triggerPageAction(QWebPage::SelectAll);

    QClipboard* clipboard = QApplication::clipboard();
    // A known earlier value shows that copying with no selection still replaces the clipboard,
    // here with an empty string.
    clipboard->setText(QStringLiteral("earlier text"), QClipboard::Clipboard);
    action("action_Copy")->trigger();
    QCOMPARE(clipboard->text(QClipboard::Clipboard), expected);
}

void TestActions::printEnabledState()
{
    QAction* print = action("action_Print");
    QVERIFY(!print->isCheckable());
    // A fresh window has nothing to print (this case runs before the others
    // that hand content over).
    QVERIFY(m_window->printTitle().isEmpty());
    QVERIFY(!print->isEnabled());
    m_window->setPrintContent(QStringLiteral("<p>texte</p>"), QStringLiteral("Titre"));
    QVERIFY(print->isEnabled());
    m_window->setPrintEnabled(false);
    QVERIFY(!print->isEnabled());
    m_window->setPrintEnabled(true);
    QVERIFY(print->isEnabled());
    m_window->setPrintEnabled(false);
    // New content enables it again.
    m_window->setPrintContent(QStringLiteral("<p>autre</p>"), QStringLiteral("Autre"));
    QVERIFY(print->isEnabled());
}

void TestActions::printPageWritesThePdf()
{
    m_window->setPrintContent(
        QStringLiteral("<h1>Leçon</h1><p>Zanzibarique est le mot de la leçon.</p>"),
        QStringLiteral("Leçon 3"));
    // The requested paper is Letter. The checks below show that printPage switches it to A4 and
    // full page.
    const QString file = hark::test::tempDir() + QStringLiteral("/lesson.pdf");
    QFile::remove(file);
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(file);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    m_window->printPage(&pdf);

    // Printed on A4, full page, in the print font.
    QCOMPARE(pdf.pageLayout().pageSize().id(), QPageSize::A4);
    QVERIFY(pdf.fullPage());
    const QFont font = m_window->printContent()->document()->defaultFont();
    QCOMPARE(font.family(), QStringLiteral("Times New Roman"));
    QCOMPARE(font.pointSize(), 11);

    QFile out(file);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.read(5) == "%PDF-");
    out.close();

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {file});
    // pdfinfo must be on the PATH, and the file must parse as a one-page PDF.
    QVERIFY2(info.waitForFinished(20000) && info.exitCode() == 0, "pdfinfo (poppler-utils) failed");
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
             qPrintable(infoText));
    // 595 x 842 points is A4.
    QVERIFY2(infoText.contains(
                 QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12]"))),
             qPrintable(infoText));

    QProcess text;
    // Using "-" as the output sends the extracted text to standard output. The distinct word must
    // come out as text, which shows the content was printed as text.
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    QVERIFY2(text.waitForFinished(20000) && text.exitCode() == 0,
             "pdftotext (poppler-utils) failed");
    QVERIFY(
        QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Zanzibarique")));
}

void TestActions::printerIsReused()
{
    m_window->setPrintContent(QStringLiteral("<p>un</p>"), QStringLiteral("Premier"));
    // preparePrinter creates or returns the window's printer with the current document name, A4
    // paper, portrait orientation and full-page mode.
    QPrinter* first = m_window->preparePrinter();
    QVERIFY(first);
    QCOMPARE(first->docName(), QStringLiteral("Premier"));
    QCOMPARE(first->pageLayout().pageSize().id(), QPageSize::A4);
    QCOMPARE(first->pageLayout().orientation(), QPageLayout::Portrait);
    QVERIFY(first->fullPage());
    // What the preview changed stays with the printer.
    first->setCopyCount(2);
    first->setPageOrientation(QPageLayout::Landscape);

    m_window->setPrintContent(QStringLiteral("<p>deux</p>"), QStringLiteral("Second"));
    QPrinter* second = m_window->preparePrinter();
    // The same printer object comes back, with the new document name and the copy count chosen
    // earlier. The orientation returns to portrait.
    QCOMPARE(second, first);
    QCOMPARE(m_window->printer(), first);
    QCOMPARE(second->docName(), QStringLiteral("Second"));
    QCOMPARE(second->copyCount(), 2);
    QCOMPARE(second->pageLayout().orientation(), QPageLayout::Portrait);
}

void TestActions::printActionPreviewsTheContent()
{
    m_window->setPrintContent(QStringLiteral("<p>aperçu</p>"), QStringLiteral("Aperçu"));
    // Setting a different font first means that Times New Roman afterwards can only come from
    // printPage running during the preview.
    m_window->printContent()->document()->setDefaultFont(QFont(QStringLiteral("Arial"), 20));
    QAction* print = action("action_Print");
    QVERIFY(print->isEnabled());

    const ModalSeen m = whileModal([print] { print->trigger(); });
    QVERIFY(m.seen);
    QCOMPARE(m.className, QStringLiteral("QPrintPreviewDialog"));
    QCOMPARE(m.title, QStringLiteral("打印文章预览"));
    QCOMPARE(m.parent, static_cast<QWidget*>(m_window.get()));
    QVERIFY(m_window->printer());
    QCOMPARE(m_window->printer()->docName(), QStringLiteral("Aperçu"));
    // The preview painted through printPage, which sets the print font.
    QCOMPARE(m_window->printContent()->document()->defaultFont().family(),
             QStringLiteral("Times New Roman"));
    // The dialog is gone once closed.
    QTRY_VERIFY(m_window->findChildren<QPrintPreviewDialog*>().isEmpty());
}

// QTEST_MAIN builds a full QApplication, which the window, the dialogs and the clipboard all need.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
