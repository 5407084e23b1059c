/*
 * Installs the build once with cmake into a staging folder, then checks the installed files
 * against the install prefix. The tests read what is installed rather than the build tree: the
 * expected files, the command link and the absence of anything else, the command-line answers with
 * no display, a full start and SIGTERM shutdown from a foreign folder, and the desktop metadata
 * validators. initTestCase must succeed first; every other test reads m_stage and m_prefix and the
 * files it installed.
 */
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Installs the build into a staging folder (DESTDIR, prefix /usr) once, then
// checks the tree and runs the installed program from a foreign working folder.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installedTree_data();
    void installedTree();
    void installsNothingElse();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void startsFromInstalledFolderAndQuitsOnTerm();
    void desktopFilesValidate_data();
    void desktopFilesValidate();

private:
    // Gives each run of the installed program its own state folder, so its log file can be read
    // from a known place.
    QProcessEnvironment programEnvironment(const QString& stateHome) const;

    QString m_stage;  // DESTDIR
    QString m_prefix; // DESTDIR + /usr
};

void TestInstall::initTestCase()
{
    // The blank in the folder name checks that installed paths and the addresses built from them
    // survive a space.
    m_stage = hark::test::tempDir() + QStringLiteral("/stage with space");
    m_prefix = m_stage + QStringLiteral("/usr");
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_stage);
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    // With DESTDIR set and prefix /usr, files land under m_stage + "/usr"; merged channels put
    // both output streams into the failure message.
    install.start(QStringLiteral(HARK_CMAKE), {QStringLiteral("--install"), hark::test::buildDir(),
                                               QStringLiteral("--prefix"), QStringLiteral("/usr")});
    // A failure here makes QtTest skip the remaining tests, since there would be no installed tree
    // to check.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestInstall::installedTree_data()
{
    QTest::addColumn<QString>("path");
    // Each row is named after its path; "lib/harkling/plugins" is a folder and only has to exist.
    for (const char* path : {"lib/harkling/harkling", "lib/harkling/static/index.html",
                             "lib/harkling/local/local.html", "lib/harkling/local/listen.html",
                             "lib/harkling/local/paragraph.html", "lib/harkling/locale/zh_CN.qm",
                             "lib/harkling/scripts/stats.lua", "lib/harkling/plugins",
                             "share/applications/org.harkling.Harkling.desktop",
                             "share/metainfo/org.harkling.Harkling.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/org.harkling.Harkling.svg"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestInstall::installedTree()
{
    QFETCH(QString, path);
    const QFileInfo info(m_prefix + QLatin1Char('/') + path);
    QVERIFY2(info.exists(), qPrintable(info.filePath()));
    // Files must hold something, so an empty placeholder fails.
    if (!info.isDir())
        QVERIFY(info.size() > 0);
}

void TestInstall::installsNothingElse()
{
    // The command is a relative link into the application folder: under
    // DESTDIR an absolute "/usr/..." link would point out of the tree.
    const QFileInfo command(m_prefix + QStringLiteral("/bin/harkling"));
    QVERIFY(command.isSymLink());
    QCOMPARE(QFile::symLinkTarget(command.filePath()),
             QFileInfo(m_prefix + QStringLiteral("/lib/harkling/harkling")).filePath());
    // The link is followed, so this checks the installed program itself is executable.
    QVERIFY(QFileInfo(command.symLinkTarget()).isExecutable());

    // The reference service, tests and benchmarks stay out.
    const QStringList allowed = {QStringLiteral("bin/harkling"), QStringLiteral("lib/harkling/"),
                                 QStringLiteral("share/applications/"),
                                 QStringLiteral("share/metainfo/"),
                                 QStringLiteral("share/icons/hicolor/")};
    // System and Hidden are included so that special files and dot files are counted and checked
    // as well.
    QDirIterator it(m_stage, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        // Strips "<stage>/usr/"; for example "<stage>/usr/lib/harkling/static/index.html" becomes
        // "lib/harkling/static/index.html". For a file lying outside the prefix the slice means
        // nothing, hence the second startsWith inside the lambda.
        const QString relative = it.next().mid(m_prefix.size() + 1);
        ++files;
        // Entries ending in '/' admit whole folders; "bin/harkling" admits only the link itself.
        const bool expected = std::any_of(allowed.begin(), allowed.end(), [&](const QString& a) {
            return relative.startsWith(a) && it.filePath().startsWith(m_prefix + QLatin1Char('/'));
        });
        QVERIFY2(expected, qPrintable(it.filePath()));
    }
    // Without a floor, a walk that found no files at all would pass.
    QVERIFY(files >= 10);
}

QProcessEnvironment TestInstall::programEnvironment(const QString& stateHome) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program writes hark_log.txt into this folder; every other variable is inherited
    // unchanged.
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return env;
}

void TestInstall::answersWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer");
    // Rows whose answer ends in a newline require exactly that output; the others only require the
    // text to appear somewhere in it.
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")}
                               << QStringLiteral("harkling 3.4.0\n");
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << QStringLiteral("harkling 3.4.0\n");
    // A toolkit option given before --version must not keep the version answer from coming out.
    QTest::newRow("--version after a toolkit option")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"),
                       QStringLiteral("--version")}
        << QStringLiteral("harkling 3.4.0\n");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringLiteral("Usage: ");
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringLiteral("--version");
}

void TestInstall::answersWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    // No display at all: making a window (or even the GUI application) would
    // fail here, so an answer with exit code 0 shows none was attempted.
    QProcessEnvironment env = programEnvironment(hark::test::tempDir() + QStringLiteral("/state"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Forcing xcb makes any attempt to open a display fail, whatever platform the surrounding
    // environment would otherwise pick.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(m_prefix + QStringLiteral("/bin/harkling"), arguments);
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    if (answer.endsWith(QLatin1Char('\n')))
        QCOMPARE(out, answer);
    else
        QVERIFY2(out.contains(answer), qPrintable(out));
    // The help text must also list --version and mention French.
    if (answer.startsWith(QLatin1String("Usage")))
        QVERIFY2(out.contains(QLatin1String("--version")) && out.contains(QLatin1String("French")),
                 qPrintable(out));
}

void TestInstall::startsFromInstalledFolderAndQuitsOnTerm()
{
    // A working folder that holds pages of its own: the program must not take them.
    const QString elsewhere = hark::test::tempDir() + QStringLiteral("/elsewhere");
    // The working folder copies the installed layout, so a program that looked for pages relative
    // to its working folder would find the decoy.
    QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/static")));
    QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/plugins")));
    QFile decoy(elsewhere + QStringLiteral("/static/index.html"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write("<html><body>decoy</body></html>");
    decoy.close();

    const QString state = hark::test::tempDir() + QStringLiteral("/run state");
    const QString logPath = state + QStringLiteral("/hark_log.txt");
    QProcess p;
    p.setProcessEnvironment(programEnvironment(state));
    p.setWorkingDirectory(elsewhere);
    p.start(m_prefix + QStringLiteral("/bin/harkling"), QStringList());
    QVERIFY(p.waitForStarted());

    // Reads the whole file again on each call; a log that does not exist yet reads as empty, so
    // waitUntil keeps polling.
    auto log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // As the log shows an address: decoded, so the blank in the folder stays a blank.
    const QString startPage =
        QUrl::fromLocalFile(m_prefix + QStringLiteral("/lib/harkling/static/index.html"))
            .toString();
    // Waits up to 60 s for both the start page, with its query, and the "main" announcement to
    // appear in the log.
    const bool loaded = hark::test::waitUntil(
        [&] {
            return log().contains(QStringLiteral("page loaded: \"") + startPage +
                                  QStringLiteral("?lang=fr&version=3.4.0\"")) &&
                   log().contains(QStringLiteral("page announced: \"main\""));
        },
        60000);
    QVERIFY2(loaded, qPrintable(log()));
    QVERIFY(p.state() == QProcess::Running);

    // A termination request ends it like the Quit action: exit code 0 and
    // the window geometry written to the settings file.
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The decoy page's text must never reach the log.
    QVERIFY2(!log().contains(QStringLiteral("decoy")), qPrintable(log()));
    // The child inherits the test's environment apart from XDG_STATE_HOME, so both resolve the
    // same data location, and the settings file can be found from here.
    QFile settings(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/harkling/Lumenpath/hark_fr/settings.ini"));
    QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
    // This key shows the window geometry was written during the SIGTERM shutdown.
    QVERIFY(settings.readAll().contains("MainWindow_isMax"));
}

void TestInstall::desktopFilesValidate_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    // The file is relative to the prefix; the arguments go before it.
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry")
        << QStringLiteral("desktop-file-validate") << QStringList()
        << QStringLiteral("share/applications/org.harkling.Harkling.desktop");
    QTest::newRow("metainfo") << QStringLiteral("appstreamcli")
                              << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             QStringLiteral("--explain")}
                              << QStringLiteral(
                                     "share/metainfo/org.harkling.Harkling.metainfo.xml");
}

void TestInstall::desktopFilesValidate()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    const QString program = QStandardPaths::findExecutable(validator);
    // A missing validator skips the row instead of failing it.
    if (program.isEmpty())
        QSKIP("validator not installed (scripts/setup.sh installs it)");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Appends the file's full path to the fetched copy of the arguments.
    p.start(program, arguments << m_prefix + QLatin1Char('/') + file);
    QVERIFY(p.waitForFinished(60000));
    const QByteArray out = p.readAll();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out.constData());
    // Clean means no warnings or errors either, not only a zero exit code.
    QVERIFY2(!out.contains("W: ") && !out.contains("E: ") && !out.contains("warning") &&
                 !out.contains("error"),
             out.constData());
}

// Builds a QCoreApplication; the tests reach the program only through child processes, so no GUI
// is needed here.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
