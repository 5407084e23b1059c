#include "TestEnv.h"
#include "base/LogHandler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void lineTemplates_data();
    void lineTemplates();
    void appendsWholeLines();
    void messageBeforeApplicationIsLogged();
    void logFileFollowsStateHome();
    void programLogsFromItsFirstStep_data();
    void programLogsFromItsFirstStep();
};

void TestLog::lineTemplates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("Debug: x");
    QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("Warning: x");
    QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("Critical: x");
    QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("Fatal: x");
    QTest::newRow("info is not a listed type") << int(QtInfoMsg) << QString();
    QTest::newRow("unknown") << 42 << QString();
}

void TestLog::lineTemplates()
{
    QFETCH(int, type);
    QFETCH(QString, line);
    QCOMPARE(hark::logLine(QtMsgType(type), QStringLiteral("x")), line);
    // A "%1" in the text itself is kept as it is.
    if (!line.isEmpty())
        QVERIFY(hark::logLine(QtMsgType(type), QStringLiteral("%1 é"))
                    .endsWith(QStringLiteral("%1 é")));
}

static QByteArray readLog()
{
    QFile f(hark::logFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestLog::appendsWholeLines()
{
    const QByteArray before = readLog();
    QMessageLogContext ctx;
    hark::logMessageHandler(QtWarningMsg, ctx, QStringLiteral("première"));
    hark::logMessageHandler(QtInfoMsg, ctx, QStringLiteral("dropped"));
    hark::logMessageHandler(QtDebugMsg, ctx, QStringLiteral("seconde"));
    const QByteArray after = readLog();
    QVERIFY(after.startsWith(before));
    QCOMPARE(after.mid(before.size()),
             QStringLiteral("Warning: première\n\nDebug: seconde\n").toUtf8());
}

void TestLog::messageBeforeApplicationIsLogged()
{
    // main() below logs before the application object exists.
    QVERIFY(readLog().contains("Debug: before the application object\n"));
}

void TestLog::logFileFollowsStateHome()
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/tmp/elsewhere");
    QCOMPARE(hark::logFilePath(), QStringLiteral("/tmp/elsewhere/hark_log.txt"));
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(hark::logFilePath(), qEnvironmentVariable("HOME") + "/.local/state/hark_log.txt");

    // A state folder that does not exist yet is made by the first message.
    const QString fresh = hark::test::tempDir() + QStringLiteral("/fresh/state");
    QVERIFY(!QDir(fresh).exists());
    qputenv("XDG_STATE_HOME", fresh.toUtf8());
    hark::logMessageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("dossier créé"));
    const QByteArray written = readLog();
    qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(written, QByteArray("Critical: dossier cr\xc3\xa9\xc3\xa9\n"));
}

void TestLog::programLogsFromItsFirstStep_data()
{
    QTest::addColumn<bool>("logWritable");
    QTest::newRow("state folder still to be made") << true;
    // The folder cannot be made (a plain file is in the way, for any user):
    // standard error takes every line instead, after saying why once.
    QTest::newRow("log cannot be written") << false;
}

void TestLog::programLogsFromItsFirstStep()
{
    QFETCH(bool, logWritable);
    // The program with a platform that does not exist: Qt gives up while the
    // application object is being made, so these lines can only reach the log
    // if the handler was installed before it. The state folder does not exist.
    QString state = hark::test::tempDir() + QStringLiteral("/program state");
    if (!logWritable) {
        QFile blocker(hark::test::tempDir() + QStringLiteral("/not a folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        state = blocker.fileName() + QStringLiteral("/state");
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    p.setProcessEnvironment(env);
    // The fatal message aborts the process: no core file for it.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -c 0; exec \"$0\""),
             QStringLiteral(HARK_PROGRAM)});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
    const QString console = QString::fromUtf8(p.readAllStandardError());

    QString log;
    if (logWritable) {
        // Nothing goes to the console.
        QVERIFY2(!console.contains("platform plugin"), "message forwarded to stderr");
        QFile f(state + QStringLiteral("/hark_log.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        log = QString::fromUtf8(f.readAll());
    } else {
        const QString why = QStringLiteral("Warning: cannot write the log file ") + state +
                            QStringLiteral("/hark_log.txt: ");
        QVERIFY2(console.startsWith(why), qPrintable(console));
        QCOMPARE(console.count(why), 1);
        log = console.mid(console.indexOf(QLatin1Char('\n')) + 1);
    }
    QVERIFY2(log.startsWith(QStringLiteral("Warning: ")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("\nFatal: ")) &&
                 log.contains(QStringLiteral("platform plugin")),
             qPrintable(log));
    QVERIFY(log.endsWith(QLatin1Char('\n')));
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(hark::logMessageHandler);
    qDebug("before the application object");
    QCoreApplication app(argc, argv);
    TestLog t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_log.moc"
