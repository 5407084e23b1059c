// The main window's update action opens a new update dialog without
// blocking, parented to the window, which asks the service at once.
#include "settings/DataFolder.h"
#include "shell/MainWindow.h"
#include "shell/VelUpdateDialog.h"
#include "shell/WebView.h"

#include "ReferenceService.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWebView>

// Each test starts its own reference service and calls exportEnvironment before the window or
// dialog is built, so whatever the service exports is in place before the first check is made.
class TestUpdateAction : public QObject
{
    Q_OBJECT
private slots:
    // Triggers the action three times in a row. First, with 3.5.0 on offer, a dialog appears and
    // reaches its update page. Second, once that dialog has been rejected and destroyed, a fresh
    // dialog appears. Third, with 3.4.0 on offer, the dialog closes by itself after a message box.
    void actionOpensADialogEachTime()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        QVERIFY(service.setUpdate("3.5.0"));
        // Removing the data folder before the window exists means the window starts with nothing
        // stored from earlier runs.
        QDir(hark::dataFolder()).removeRecursively();

        MainWindow window;
        QSignalSpy loaded(window.view(), &QWebView::loadFinished);
        // The action is looked up only after the web view's first load has finished, allowing up
        // to 20 seconds.
        QVERIFY(loaded.wait(20000));
        QAction* update = window.findChild<QAction*>(QStringLiteral("action_update"));
        QVERIFY(update);

        update->trigger(); // returns at once: the dialog is not run modally
        // Looking up the dialogs straight after trigger works only because trigger returned
        // without running a nested modal loop.
        QList<VelUpdateDialog*> dialogs = window.findChildren<VelUpdateDialog*>();
        QCOMPARE(dialogs.size(), 1);
        // A QPointer becomes null once the dialog is deleted, which is how the test sees that
        // rejecting destroys it.
        QPointer<VelUpdateDialog> first = dialogs.first();
        QCOMPARE(first->parentWidget(), &window);
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowModality(), Qt::WindowModal);
        auto* pages = first->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        // Page index 1 is where a found update is shown. Reaching it with no further prompting
        // shows that the dialog asked the service as soon as it opened.
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));

        first->reject();
        // waitUntil keeps polling until the guarded pointer is null, so the next trigger cannot
        // find the old dialog.
        QVERIFY(hark::test::waitUntil([&] { return first.isNull(); }));
        update->trigger();
        dialogs = window.findChildren<VelUpdateDialog*>();
        // Exactly one child dialog here shows that the first was destroyed rather than hidden, and
        // that a new one was made.
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first()->isVisible());
        dialogs.first()->reject();

        // No update: the dialog closes, says so in a box of its own, and goes.
        QVERIFY(service.setUpdate("3.4.0"));
        // The box runs modally inside the dialog's own handling, so it has to be answered from a
        // timer that fires inside that nested loop. Every 20 ms the timer checks whether the
        // active modal widget is a QMessageBox and, if so, clicks Ok.
        QString boxText;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(20);
        update->trigger();
        // last() takes the newest child, in case the dialog rejected just before has not been
        // deleted yet.
        QPointer<VelUpdateDialog> third = window.findChildren<VelUpdateDialog*>().last();
        QVERIFY(hark::test::waitUntil([&] { return third.isNull(); }));
        QCOMPARE(boxText, QStringLiteral("您使用的是最新版本，无需更新。"));
    }

    // A hostile answer (a local file as the installer, a megabyte of unbroken
    // notes) shows cut notes and a refusal in the dialog, and runs nothing.
    void hostileAnswerRunsNothing()
    {
        hark::test::ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.exportEnvironment();
        // The script does nothing except create the marker file, so finding the marker later would
        // prove the script ran. It is made owner-executable so that running it would not fail for
        // lack of permission.
        const QString marker = hark::test::tempDir() + "/hostile-ran";
        const QString script = hark::test::tempDir() + "/hostile.sh";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        QVERIFY(service.setUpdate("3.5.0"));
        // The service's answer names the script as a file URL as the installer and sends notes
        // 1,000,000 characters long.
        QVERIFY(service.setUpdateAnswer("file://" + script, 1000000));

        MainWindow window;
        window.findChild<QAction*>(QStringLiteral("action_update"))->trigger();
        QPointer<VelUpdateDialog> dialog = window.findChild<VelUpdateDialog*>();
        QVERIFY(dialog);
        auto* pages = dialog->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        QVERIFY(hark::test::waitUntil([&] { return pages->currentIndex() == 1; }));
        // The text shown must stay below kMaxNotesLength plus 100, which leaves room for the
        // header lines and is far below the million characters sent.
        QVERIFY(
            dialog->findChild<QTextBrowser*>(QStringLiteral("updateText"))->toPlainText().size() <
            VelUpdateDialog::kMaxNotesLength + 100);
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("labelProblem"))->isVisible());
        auto* update = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                           ->button(QDialogButtonBox::Open);
        // The button is disabled, but the click is still made so that the 200 ms wait can show
        // that no download began and that neither the installer nor the marker appeared.
        QVERIFY(!update->isEnabled());
        update->click();
        QTest::qWait(200);
        QVERIFY(!dialog->isDownloading());
        QVERIFY(!QFile::exists(VelUpdateDialog::installerPath()));
        QVERIFY(!QFile::exists(marker));
        dialog->reject();
    }
};

QTEST_MAIN(TestUpdateAction)
#include "tst_updateaction.moc"
