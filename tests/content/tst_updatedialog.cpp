// The update dialog: its form, the answer handling, the installer start and,
// against the reference service, the download with Cancel.
#include "content/HttpManager.h"
#include "settings/DataFolder.h"
#include "shell/VelUpdateDialog.h"

#include "ReferenceService.h"
#include "TestEnv.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace {

// A positive check answer in the JSON shape the dialog parses: version, publish_date, info (the
// notes) and url. The tests that use it only read the url back through downloadAddress; they never
// fetch it.
const QString kUpdateAnswer =
    QStringLiteral("{\"version\":\"3.5.0\",\"publish_date\":\"2020-01-01\",\"info\":\"fix\","
                   "\"url\":\"https://127.0.0.1:1/setup\"}");

// The first visible message box, if any.
QMessageBox* visibleMessageBox()
{
    // topLevelWidgets lists every window, parented or not, so a box owned by the dialog is found
    // too. Hidden boxes left over from earlier tests are skipped.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    // nullptr means no box is showing, which the tests use to check that no question was asked.
    return nullptr;
}

// Answers the next message box with `button` and records its text. Runs from
// the event loop, so it also reaches boxes shown inside a nested loop.
struct BoxAnswerer
{
    // Text of the box that was answered; it stays empty until a box is found.
    QString text;
    bool answered = false;
    void answerWith(QMessageBox::StandardButton button)
    {
        // The timer lives on the heap and answers later, so answerWith returns at once and the
        // caller can go on to run the code that shows the box. Without that, the box would block
        // the caller before any answer could be given.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, timer, button] {
            if (QMessageBox* box = visibleMessageBox()) {
                text = box->text();
                answered = true;
                // The timer is stopped and scheduled for deletion before the click, so it cannot
                // fire again on another box while the click closes this one and the nested loop
                // unwinds.
                timer->stop();
                timer->deleteLater();
                box->button(button)->click();
            }
        });
        timer->start(20);
    }
};

// The dialog's Update button is the button box's Open standard button with different text.
// formAsBuilt checks both that text and its accept role.
QPushButton* updateButton(VelUpdateDialog& d)
{
    return d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
}

} // namespace

// Tests that start a reference service let exportEnvironment point the environment at it. Before
// returning, they point HARK_API_TLS_HOST back at the silent listener, so the dialogs built later
// keep waiting instead of reaching a service that has stopped.
class TestUpdateDialog : public QObject
{
    Q_OBJECT
    // A listener that never answers keeps the dialog's own check pending
    // (for 5 s) while a test drives the answer handler itself.
    QTcpServer m_silent;

private slots:
    void initTestCase()
    {
        // Listening on LocalHost with no port picks a free port, which is then read back through
        // serverPort.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(m_silent.serverPort()));
    }

    void formAsBuilt()
    {
        // Builds the dialog without any check answer and compares its form as built: names, size,
        // texts, layouts, and the starting page 0 with its busy bar.
        VelUpdateDialog d;
        QCOMPARE(d.objectName(), QStringLiteral("VelUpdateDialog"));
        QCOMPARE(d.windowModality(), Qt::WindowModal);
        QCOMPARE(d.size(), QSize(576, 193));
        QCOMPARE(d.windowTitle(), QStringLiteral("软件更新"));
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!d.findChild<QLabel*>("updateIcon")->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(d.findChild<QLabel*>("labelAppName")->text(), QStringLiteral("Harkling"));
        QVERIFY(d.findChild<QLabel*>("labelAppName")->font().bold());
        QCOMPARE(d.findChild<QLabel*>("labelAppName")->font().pointSize(), 9);
        QCOMPARE(d.findChild<QLabel*>("label")->text(), QStringLiteral("正在检查新版本..."));
        QVERIFY(d.findChild<QLabel*>("label")->wordWrap());
        QCOMPARE(d.findChild<QBoxLayout*>("verticalLayout_2")->spacing(), 0);
        QCOMPARE(d.findChild<QBoxLayout*>("horizontalLayout")->contentsMargins().top(), 0);
        auto* stack = d.findChild<QStackedWidget*>("stackedWidget");
        QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("page"));
        QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("page_2"));
        QCOMPARE(d.findChild<QProgressBar*>("progressBar")->alignment(), Qt::AlignCenter);
        auto* download = d.findChild<QProgressBar*>("progressDownload");
        QCOMPARE(download->minimum(), 0);
        QCOMPARE(download->maximum(), 100);
        // The label shows the running version, 3.4.0. The update-action test offers that same
        // number to mean that no update exists.
        QCOMPARE(d.findChild<QLabel*>("labelVersion")->text(), QStringLiteral("版本号：3.4.0"));
        QCOMPARE(d.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
        // A maximum of 0 turns the progress bar into a busy indicator while the check is pending.
        QCOMPARE(d.findChild<QProgressBar*>("progressBar")->maximum(), 0);
        auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
        QCOMPARE(updateButton(d)->text(), QStringLiteral("更新"));
        QCOMPARE(box->buttonRole(updateButton(d)), QDialogButtonBox::AcceptRole);
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        d.show();
        // Visibility is checked only after show, because every widget of a hidden dialog reports
        // isVisible as false.
        QVERIFY(!updateButton(d)->isVisible());
        QVERIFY(!d.findChild<QProgressBar*>("progressDownload")->isVisible());
    }

    void positiveAnswerShowsTheUpdate()
    {
        VelUpdateDialog d;
        d.show();
        // onCheckResult is called directly. The dialog's own check is held pending by the silent
        // listener, so this is the only answer the dialog sees.
        d.onCheckResult(true, kUpdateAnswer);
        // The dialog grows from 193 to 300 pixels high, keeping its width, to make room for the
        // notes page.
        QCOMPARE(d.height(), 300);
        QCOMPARE(d.width(), 576);
        QVERIFY(updateButton(d)->isVisible());
        QVERIFY(updateButton(d)->isEnabled());
        QCOMPARE(d.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
        QCOMPARE(d.findChild<QTextBrowser*>("updateText")->toPlainText(),
                 QStringLiteral("Harkling 版本号：3.5.0\n发布日期：2020-01-01\n\n更新内容：fix"));
        QCOMPARE(d.downloadAddress(), QStringLiteral("https://127.0.0.1:1/setup"));
        QVERIFY(!d.findChild<QLabel*>("labelProblem")->isVisible());
    }

    // Notes of any length are shown cut, as the text they are.
    void longNotesAreCutAsPlainText()
    {
        VelUpdateDialog d;
        d.show();
        // The notes begin with markup and then run for a million characters.
        const QString notes = "<b>bold</b>" + QString(1000000, QLatin1Char('x'));
        d.onCheckResult(true, QString::fromUtf8(QJsonDocument(QJsonObject{
                                                                  {"version", "3.5.0"},
                                                                  {"publish_date", "2020-01-01"},
                                                                  {"info", notes},
                                                                  {"url", "https://127.0.0.1:1/a"},
                                                              })
                                                    .toJson()));
        const QString prefix = "Harkling 版本号：3.5.0\n发布日期：2020-01-01\n\n更新内容：";
        const QString shown = d.findChild<QTextBrowser*>("updateText")->toPlainText();
        // The tags appear word for word in toPlainText, which shows the notes were set as plain
        // text rather than as HTML.
        QVERIFY(shown.startsWith(prefix + "<b>bold</b>xxx"));
        // Prefix plus kMaxNotesLength plus 1: the notes keep kMaxNotesLength characters, and one
        // ellipsis character is added, as the endsWith check confirms.
        QCOMPARE(shown.size(), prefix.size() + VelUpdateDialog::kMaxNotesLength + 1);
        QVERIFY(shown.endsWith(QStringLiteral("x…")));
    }

    void unparsableAnswerOffersNoDownload()
    {
        VelUpdateDialog d;
        d.show();
        // A non-JSON answer reported as a success: the button shows but stays disabled, and page 0
        // stays current.
        d.onCheckResult(true, QStringLiteral("<html>oops</html>"));
        QVERIFY(updateButton(d)->isVisible());
        QVERIFY(!updateButton(d)->isEnabled());
        QCOMPARE(d.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
        // accept is what clicking Update leads to; with no address to fetch, it must start
        // nothing.
        d.accept(); // nothing to download: no bar, no request
        QVERIFY(!d.isDownloading());
        QVERIFY(!d.findChild<QProgressBar*>("progressDownload")->isVisible());
    }

    void noUpdateClosesWithTheLatestVersionMessage()
    {
        VelUpdateDialog d;
        d.show();
        BoxAnswerer answerer;
        // The answerer is armed before the call, because the box is shown inside onCheckResult and
        // would otherwise block that call until someone answered it.
        answerer.answerWith(QMessageBox::Ok);
        d.onCheckResult(false, QString());
        // answered is already true when the call returns, so the box was shown and closed within
        // onCheckResult itself.
        QVERIFY(answerer.answered);
        QCOMPARE(answerer.text, QStringLiteral("您使用的是最新版本，无需更新。"));
        QVERIFY(!d.isVisible());
    }

    void installerStartsAsItsOwnProcess()
    {
        // The path is the data folder text with the fixed file name appended directly, with no
        // separator added in between.
        QCOMPARE(VelUpdateDialog::installerPath(), hark::dataFolder() + "hark_update.exe");
        const QString dir = hark::test::tempDir();
        const QString marker = dir + "/installer-ran";
        const QString script = dir + "/hark_update.exe";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        // The script gets only read and write permission for its owner, so the execute bit checked
        // next can only have been added by startInstaller.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(VelUpdateDialog::startInstaller(script));
        QVERIFY(QFile(script).permissions() & QFileDevice::ExeOwner);
        // The marker shows that the script really ran as a separate process.
        QVERIFY(hark::test::waitUntil([&] { return QFile::exists(marker); }));
    }

    // Against the reference service: check, download, answer No.
    void downloadThenDeclineKeepsTheInstaller()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        // A 3 MiB installer (3 × 1024 × 1024 = 3,145,728 bytes), which the size check at the end
        // compares against the kept file.
        QVERIFY(service.setUpdate("3.5.0", 3 * 1024 * 1024));
        // Removing any installer from an earlier run makes the final size check refer to this
        // download.
        QFile::remove(VelUpdateDialog::installerPath());

        VelUpdateDialog d;
        d.show();
        auto* pages = d.findChild<QStackedWidget*>("stackedWidget");
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        // The answer the service gives points at a generated blob whose size is carried in the
        // query.
        QVERIFY(d.downloadAddress().contains("/files/blob?size="));
        QVERIFY(d.findChild<QTextBrowser*>("updateText")->toPlainText().contains("3.5.0"));

        BoxAnswerer answerer;
        // Armed before the click; the question only comes once the whole transfer is done, hence
        // the 30-second wait below.
        answerer.answerWith(QMessageBox::No);
        updateButton(d)->click();
        QVERIFY(!updateButton(d)->isEnabled());
        QVERIFY(d.findChild<QProgressBar*>("progressDownload")->isVisible());
        QVERIFY(hark::test::waitUntil([&] { return answerer.answered; }, 30000));
        QCOMPARE(answerer.text, QStringLiteral("下载完成，是否安装更新？"));
        // Answering No closes the dialog while keeping the downloaded installer.
        QVERIFY(hark::test::waitUntil([&] { return !d.isVisible(); }));
        QCOMPARE(QFile(VelUpdateDialog::installerPath()).size(), qint64(3 * 1024 * 1024));
        // The transfer is written to a .tmp file first, and that file must be gone once the
        // installer is in place.
        QVERIFY(!QFile::exists(VelUpdateDialog::installerPath() + ".tmp"));
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(m_silent.serverPort()));
    }

    // A failed transfer keeps no installer and asks nothing: the dialog stays
    // open with "更新" disabled until the user cancels.
    void failedDownloadWaitsForCancel()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        QVERIFY(service.setUpdate("3.5.0", 1024 * 1024));
        // Requests to /files/blob get a 404 status, so the transfer fails.
        QVERIFY(service.setFault("/files/blob", "status", {{"code", 404}}));
        const QString installer = VelUpdateDialog::installerPath();
        QFile::remove(installer);

        VelUpdateDialog d;
        d.show();
        auto* pages = d.findChild<QStackedWidget*>("stackedWidget");
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        updateButton(d)->click();
        // isDownloading is already true right after the click, so the download starts within the
        // click handler.
        QVERIFY(d.isDownloading());
        QVERIFY(hark::test::waitUntil([&] { return !d.isDownloading(); }));
        QVERIFY(d.isVisible());
        QVERIFY(!updateButton(d)->isEnabled());
        QVERIFY(!visibleMessageBox());
        // Said in the dialog, not left to guess.
        auto* problem = d.findChild<QLabel*>("labelProblem");
        QVERIFY(problem->isVisible());
        // The label starts with the failure prefix and carries the HTTP reason phrase "Not Found".
        QVERIFY2(problem->text().startsWith("下载失败：") && problem->text().contains("Not Found"),
                 qPrintable(problem->text()));
        QVERIFY(!QFile::exists(installer));
        QVERIFY(!QFile::exists(installer + ".tmp"));
        d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!d.isVisible());
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(m_silent.serverPort()));
    }

    // The installer is code we run: an address that is not https, or an https
    // one that redirects elsewhere, is refused with a message in the dialog,
    // and nothing is fetched, kept or started.
    void hostileInstallerAddressRunsNothing_data()
    {
        QTest::addColumn<QString>("address"); // {http}, {https}, {script} are filled in
        QTest::addColumn<QString>("redirectTo");
        // Rows with an empty redirect give the dialog a refused address outright. Rows with a
        // redirect give an https address whose response redirects to a target that is not https.
        QTest::newRow("file") << "file://{script}"
                              << "";
        // A data URL: the content is inline and is not fetched from any host.
        QTest::newRow("data") << "data:application/x-sh;base64,IyEvYmluL3NoCg=="
                              << "";
        QTest::newRow("plain-http") << "{http}/files/hark_update.sh"
                                    << "";
        QTest::newRow("https-redirect-to-http") << "{https}/files/hark_update.sh"
                                                << "{http}/files/hark_update.sh";
        QTest::newRow("https-redirect-to-file") << "{https}/files/hark_update.sh"
                                                << "file://{script}";
    }
    void hostileInstallerAddressRunsNothing()
    {
        QFETCH(QString, address);
        QFETCH(QString, redirectTo);
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        const QString dir = hark::test::tempDir();
        const QString marker = dir + "/hostile-ran";
        const QString script = dir + "/hostile.sh";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        // Replaces each placeholder with the service's plain base address, its TLS base address or
        // the script's path. The text is taken by value, so the row data itself is left unchanged.
        auto fill = [&](QString text) {
            return text.replace("{http}", service.baseUrl().toString())
                .replace("{https}", service.tlsBaseUrl().toString())
                .replace("{script}", script);
        };
        QVERIFY(service.setUpdate("3.5.0"));
        QVERIFY(service.setUpdateAnswer(fill(address)));
        if (!redirectTo.isEmpty())
            QVERIFY(service.setFault(
                "/files/hark_update.sh", "status",
                {{"code", 302}, {"location", fill(redirectTo).replace("%", "%25")}, {"times", 1}}));
        const QString installer = VelUpdateDialog::installerPath();
        QFile::remove(installer);

        VelUpdateDialog d;
        d.show();
        auto* pages = d.findChild<QStackedWidget*>("stackedWidget");
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        auto* problem = d.findChild<QLabel*>("labelProblem");
        if (redirectTo.isEmpty()) {
            // Refused as it arrives: nothing to press.
            QVERIFY(!updateButton(d)->isEnabled());
            QVERIFY(problem->isVisible());
            QVERIFY2(problem->text().contains("https") && problem->text().contains(fill(address)),
                     qPrintable(problem->text()));
            // Accepting while the address is refused must not start a download.
            d.accept();
            QVERIFY(!d.isDownloading());
        } else {
            updateButton(d)->click();
            QVERIFY(hark::test::waitUntil([&] { return !d.isDownloading(); }));
            QVERIFY(problem->isVisible());
            QVERIFY2(problem->text().startsWith("下载失败：") &&
                         problem->text().contains("Redirect refused"),
                     qPrintable(problem->text()));
            // Only the look-up of the redirect reached the service.
            for (const QJsonValue& seen : service.requests()) {
                const QJsonObject request = seen.toObject();
                if (request.value("path").toString() == "/files/hark_update.sh")
                    QCOMPARE(request.value("method").toString(), QStringLiteral("HEAD"));
            }
        }
        // The 200 ms wait gives any late box or file the chance to appear before the checks that
        // none did.
        QTest::qWait(200);
        QVERIFY(!visibleMessageBox());
        QVERIFY(d.isVisible());
        QVERIFY(!QFile::exists(installer));
        QVERIFY(!QFile::exists(installer + ".tmp"));
        QVERIFY(!QFile::exists(marker));
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(m_silent.serverPort()));
    }

    // Cancel while the installer is arriving: the partial file goes, the
    // installer kept from before stays, and no question is asked.
    void cancelDuringDownloadRemovesThePartialFile()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        // A 1 GiB installer (1 << 30 = 1,073,741,824 bytes), large enough that the transfer is
        // still running when Cancel is pressed.
        QVERIFY(service.setUpdate("3.5.0", qint64(1) << 30));
        // Creates the data folder so the earlier installer can be written into it.
        QDir().mkpath(hark::dataFolder());
        const QString installer = VelUpdateDialog::installerPath();
        QFile earlier(installer);
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier installer");
        earlier.close();

        VelUpdateDialog d;
        d.show();
        auto* pages = d.findChild<QStackedWidget*>("stackedWidget");
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        updateButton(d)->click();
        // Waiting until the .tmp file holds some bytes shows the transfer has really begun.
        QVERIFY(hark::test::waitUntil([&] { return QFile(installer + ".tmp").size() > 0; }));
        QVERIFY(d.isDownloading());
        d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        // Closing, stopping and removing the partial file all happen within the Cancel click, with
        // no waiting.
        QVERIFY(!d.isVisible());
        QVERIFY(!d.isDownloading());
        QVERIFY(!QFile::exists(installer + ".tmp"));
        // After 300 ms there must still be no late question and no partial file recreated by data
        // that was already in flight.
        QTest::qWait(300);
        QVERIFY(!visibleMessageBox());
        QVERIFY(!QFile::exists(installer + ".tmp"));
        QFile kept(installer);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier installer"));
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(m_silent.serverPort()));
    }

    // Download, answer Yes: the installer is made executable, started, and
    // the event loop ends with 0. Last: the thread's event loops stay ended.
    void acceptInstallStartsTheInstallerAndEndsTheLoop()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        QVERIFY(service.setUpdate("3.5.0", 0)); // the installer is a small script
        QFile::remove(VelUpdateDialog::installerPath());

        VelUpdateDialog d;
        d.show();
        auto* pages = d.findChild<QStackedWidget*>("stackedWidget");
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        BoxAnswerer answerer;
        answerer.answerWith(QMessageBox::Yes);
        // The dialog ends the event loop with 0 after starting the installer. A local QEventLoop
        // receives that exit, and a 30-second timer exits it with 99 instead if that never
        // happens.
        QEventLoop loop;
        // The click is queued so that it runs inside loop.exec, where the dialog's exit can end
        // this loop.
        QTimer::singleShot(0, updateButton(d), &QPushButton::click);
        QTimer::singleShot(30000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(answerer.text, QStringLiteral("下载完成，是否安装更新？"));
        QFile installer(VelUpdateDialog::installerPath());
        QVERIFY(installer.permissions() & QFileDevice::ExeOwner);
        QVERIFY(installer.open(QIODevice::ReadOnly));
        QVERIFY(installer.readAll().startsWith("#!/bin/sh"));
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
