// The data page's local storage lasts from one run of the program to the
// next. Each run is a process of its own (this executable started again in a
// child role) with the real main window, pages and bridges, sharing one
// private HOME: the first saves through the relay and ends as the program
// does, the second reports what its announcement relayed.
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// How a run ends normally: the Quit action, or the window's close button;
// Later quits after the storage's own write-back has had time to run.
enum class Ending
{
    Quit,
    Close,
    Later
};

int runChild(const QString& role, Ending ending)
{
    auto* window = new MainWindow();
    if (!hark::test::waitUntil([] { return WebApi::mainPageReady(); }, 30000))
        return 2;
    if (role == QLatin1String("write")) {
        // Saved in the last moments of the run, well inside the storage's
        // own write-back delay.
        WebApi* bridge = window->bridge();
        bridge->saveData(QStringLiteral("volume"), QStringLiteral("\"55\""));
        bridge->saveData(QStringLiteral("userInfo"), QStringLiteral("{\"name\":\"Zoé\"}"));
        bridge->saveData(QStringLiteral("repeatState"), QStringLiteral("\"repeatSen\""));
        fputs("saved", stdout);
        fflush(stdout);
    } else {
        const QJsonObject relayed{{"volume", window->bridge()->volume()},
                                  {"userInfo", window->bridge()->userInfo()},
                                  {"repeatState", window->bridge()->repeatState()}};
        fputs(QJsonDocument(relayed).toJson(QJsonDocument::Compact).constData(), stdout);
        fflush(stdout);
    }
    QTimer::singleShot(ending == Ending::Later ? 2000 : 0, window, [window, ending] {
        if (ending != Ending::Close)
            window->findChild<QAction*>(QStringLiteral("action_Quit"))->trigger();
        else
            window->close();
    });
    const int rc = QApplication::exec();
    delete window;
    return rc;
}

} // namespace

class TestPersistence : public QObject
{
    Q_OBJECT
private slots:
    void storedStateOutlivesTheRun_data();
    void storedStateOutlivesTheRun();

private:
    QByteArray run(const QString& role, const QString& ending, const QString& home);
};

QByteArray TestPersistence::run(const QString& role, const QString& ending, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {"--child", role, ending});
    if (!p.waitForFinished(90000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "child" << role << "ended with" << p.exitCode() << p.exitStatus();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

void TestPersistence::storedStateOutlivesTheRun_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("quit") << "quit";
    QTest::newRow("close window") << "close";
    QTest::newRow("quit two seconds after saving") << "later";
}

void TestPersistence::storedStateOutlivesTheRun()
{
    QFETCH(QString, ending);
    const QString home = hark::test::tempDir() + "/home-" + ending;
    QVERIFY(QDir().mkpath(home));

    QCOMPARE(run("write", ending, home), QByteArray("saved"));
    const QByteArray out = run("read", ending, home);
    const QJsonObject relayed = QJsonDocument::fromJson(out).object();
    QVERIFY2(!relayed.isEmpty(), out.constData());
    QCOMPARE(relayed.value("volume").toInt(), 55);
    QCOMPARE(relayed.value("userInfo").toString(), QStringLiteral("{\"name\":\"Zoé\"}"));
    QCOMPARE(relayed.value("repeatState").toString(), QStringLiteral("repeatSen"));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const QByteArray ending(argv[3]);
        return runChild(QString::fromUtf8(argv[2]), ending == "quit"    ? Ending::Quit
                                                    : ending == "later" ? Ending::Later
                                                                        : Ending::Close);
    }
    TestPersistence test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_persistence.moc"
