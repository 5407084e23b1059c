// The listening modes end to end: the real main window, the real play
// manager (libmpv) and a page that answers like the article view, on the
// reference service's generated French speech, whose sentence starts are
// known to the millisecond. Positions are checked in media time; boundaries
// are decided to the millisecond, so a stop or highlight lands within a
// tolerance around the sentence start (wide enough for a loaded machine).
#include "ReferenceService.h"
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "playback/ListeningEngine.h"
#include "playback/MediaPlayer.h"
#include "settings/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "shell/WebView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>
#include <QtTest>
#include <clocale>

namespace {

// Every call the page receives, with the player's position at that moment.
class Probe : public QObject
{
    Q_OBJECT
public:
    struct Mark
    {
        QString call;
        double position;
        qint64 atMs;
    };
    QList<Mark> marks;
    VelDataBase::MediaPlayer* player = nullptr;
    QElapsedTimer clock;

    int indexOf(const QString& call, int from = 0) const
    {
        for (int i = from; i < marks.size(); ++i)
            if (marks.at(i).call == call)
                return i;
        return -1;
    }
public slots:
    void mark(const QString& call)
    {
        // The player's own position now; its reports may be 0.1 s old.
        marks.append({call, player ? player->currentPosition() : -1, clock.elapsed()});
    }
};

// How far from a sentence start a boundary may take effect in these tests
// (the benchmark measures the real figures).
constexpr double kEarly = 0.1;
constexpr double kLate = 0.25;

bool nearStart(double position, double start)
{
    return position >= start - kEarly && position < start + kLate;
}

struct Article
{
    QString media;
    QList<int> starts;
};

} // namespace

class TestListeningEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readAlongHighlights();
    void dictationRepeatsThenWaits_data();
    void dictationRepeatsThenWaits();
    void fillwordStopsAtEachSentenceEnd();
    void videoOverThePageRectangle();

private:
    Article article(const QString& uuid) const;
    void open(const Article& a, const QString& mode, const QString& mediaType = QString());
    WebApi* bridge() const { return m_window->bridge(); }
    VelDataBase::MediaPlayer* player() const { return bridge()->mediaPlayer(); }

    MainWindow* m_window = nullptr;
    QJsonObject m_catalogue;
    QString m_content;
    Probe m_probe;
};

void TestListeningEndToEnd::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    m_content = hark::test::ReferenceService::defaultContentDir();
    QString error;
    QVERIFY2(hark::test::ReferenceService::ensureContent(m_content, &error), qPrintable(error));
    QFile file(m_content + "/catalogue.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_catalogue = QJsonDocument::fromJson(file.readAll()).object();
    m_window = new MainWindow();
    m_window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->preferenceStore()->setValue(hark::keys::PlayRepeatTimes, "2");
}

void TestListeningEndToEnd::init()
{
    QWebFrame* main = WebApi::mainFrame();
    QSignalSpy done(main, &QWebFrame::loadFinished);
    main->load(
        QUrl::fromLocalFile(hark::test::sourceDir() + "/tests/bridge/fixtures/player_page.html"));
    QVERIFY(done.wait(10000));
    main->addToJavaScriptWindowObject("Probe", &m_probe);
    m_probe.marks.clear();
    m_probe.clock.start();
}

void TestListeningEndToEnd::cleanupTestCase()
{
    delete m_window;
}

Article TestListeningEndToEnd::article(const QString& uuid) const
{
    Article a;
    for (const QJsonValue& v : m_catalogue.value("articles").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("uuid").toString() != uuid)
            continue;
        a.media = m_content + "/" + o.value("media_file").toString();
        for (const QJsonValue& s : o.value("sentences").toArray())
            a.starts << s.toObject().value("start").toInt();
    }
    return a;
}

void TestListeningEndToEnd::open(const Article& a, const QString& mode, const QString& mediaType)
{
    QVERIFY(QFile::exists(a.media));
    WebApi::mainFrame()->evaluateJavaScript(QString("WebApi.setState('mode', '%1');").arg(mode));
    QStringList starts;
    for (int s : a.starts)
        starts << QString::number(s);
    // As the page does it: a file address, the start list as a script array.
    WebApi::mainFrame()->evaluateJavaScript(
        QString("WebApi.initPlay('file://%1', 'local', [%2], '%3');")
            .arg(a.media, starts.join(','), mediaType));
    m_probe.player = player();
    QVERIFY(player());
    QCOMPARE(bridge()->listeningEngine()->timeline().starts(), a.starts);
}

void TestListeningEndToEnd::readAlongHighlights()
{
    const Article a = article("art-matin"); // starts 500, 3159, 5997, ...
    open(a, "read");
    if (QTest::currentTestFailed())
        return;
    // Loading ends in the page's play, which plays.
    QTRY_VERIFY_WITH_TIMEOUT(m_probe.indexOf("media.highlight|2") >= 0, 15000);
    const int loaded = m_probe.indexOf("media.loadingEnd");
    QVERIFY(loaded >= 0);
    QCOMPARE(m_probe.marks.at(loaded + 1).call, QStringLiteral("media.play|0"));
    QCOMPARE(m_probe.marks.at(loaded + 2).call, QStringLiteral("media.highlight|0"));
    // Each sentence is highlighted once it has begun, at most a report late.
    for (int k = 1; k <= 2; ++k) {
        const int at = m_probe.indexOf(QString("media.highlight|%1").arg(k));
        const double start = a.starts.at(k) / 1000.0;
        const double pos = m_probe.marks.at(at).position;
        QVERIFY2(
            pos >= start - 0.05 && pos < start + 1.3,
            qPrintable(QString("highlight %1 at %2 s, start %3 s").arg(k).arg(pos).arg(start)));
        QCOMPARE(m_probe.indexOf(QString("media.highlight|%1").arg(k), at + 1), -1);
    }
    QVERIFY(m_probe.indexOf("media.setPlaying|5") >= 0); // 1 s of 17 s
    bridge()->pause();
}

void TestListeningEndToEnd::dictationRepeatsThenWaits_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("1.0x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
}

void TestListeningEndToEnd::dictationRepeatsThenWaits()
{
    QFETCH(double, speed);
    const Article a = article("art-matin");
    open(a, "dictation");
    if (QTest::currentTestFailed())
        return;
    player()->setSpeed(speed);
    const double next = a.starts.at(1) / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(m_probe.indexOf("article.setPlayTimes|0|0") >= 0, 30000);
    // First hearing: paused past the next sentence's start, 1.5 s of gap,
    // then the page is told to play and playback returns to the start.
    const int resume = m_probe.indexOf("article.setPlayTimes|0|1") - 1;
    QVERIFY(resume >= 0);
    QCOMPARE(m_probe.marks.at(resume).call, QStringLiteral("media.play|0"));
    const double stoppedAt = m_probe.marks.at(resume).position;
    QVERIFY2(nearStart(stoppedAt, next), qPrintable(QString::number(stoppedAt)));
    // Second hearing reaches the target of 2: pause, counter back to 0.
    const int done = m_probe.indexOf("media.pause", resume);
    QVERIFY(done > resume);
    QCOMPARE(m_probe.marks.at(done + 1).call, QStringLiteral("article.setPlayTimes|0|0"));
    const double secondStop = m_probe.marks.at(done).position;
    QVERIFY2(nearStart(secondStop, next), qPrintable(QString::number(secondStop)));
    // The second hearing started from sentence 0 again.
    QVERIFY(m_probe.marks.at(done).atMs - m_probe.marks.at(resume).atMs >
            int((next - a.starts.at(0) / 1000.0) / speed * 1000 * 0.8));
    player()->setSpeed(1.0);
    // Then it waits at the sentence start.
    QTest::qWait(1500);
    QVERIFY(qAbs(player()->position() - a.starts.at(0) / 1000.0) < 0.3);
    QCOMPARE(bridge()->listeningEngine()->playState(), QStringLiteral("pause"));
    QCOMPARE(m_probe.indexOf("article.setPlayTimes|0|2"), -1);
}

void TestListeningEndToEnd::fillwordStopsAtEachSentenceEnd()
{
    const Article a = article("art-meteo"); // starts 500, 3548, 6603, ...
    open(a, "fillword");
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(m_probe.indexOf("media.setFillwordState|true") >= 0, 15000);
    const int stop = m_probe.indexOf("media.pause");
    QCOMPARE(m_probe.marks.at(stop + 1).call, QStringLiteral("media.setFillwordState|true"));
    QTest::qWait(300);
    const double stoppedAt = player()->currentPosition();
    QVERIFY2(nearStart(stoppedAt, a.starts.at(1) / 1000.0), qPrintable(QString::number(stoppedAt)));
    QTest::qWait(500);
    QVERIFY(qAbs(player()->currentPosition() - stoppedAt) < 0.05); // it stays stopped
    // A correct answer moves on, and the next stop is at the next sentence's end.
    m_probe.marks.clear();
    WebApi::mainFrame()->evaluateJavaScript("WebApi.fillwordSuccessAction();");
    QCOMPARE(m_probe.marks.value(0).call, QStringLiteral("article.initIndex|1|fillword"));
    // Faster in the middle of the sentence: the stop still lands on its end.
    QTest::qWait(800);
    player()->setSpeed(1.5);
    QTRY_VERIFY_WITH_TIMEOUT(m_probe.indexOf("media.setFillwordState|true") >= 0, 15000);
    QCOMPARE(bridge()->listeningEngine()->currentIndex(), 1);
    QTest::qWait(300);
    const double second = player()->currentPosition();
    QVERIFY2(nearStart(second, a.starts.at(2) / 1000.0), qPrintable(QString::number(second)));
    player()->setSpeed(1.0);
}

void TestListeningEndToEnd::videoOverThePageRectangle()
{
    const Article a = article("art-presentation");
    open(a, "read", "4");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(bridge()->videoMode());
    QWidget* surface = player()->widget();
    QVERIFY(surface->isVisible());
    const QRect r = surface->geometry();
    QVERIFY(r.x() == 41 || r.x() == 39);
    QCOMPARE(r.topLeft().y(), 30);
    QCOMPARE(r.size(), QSize(320, 180));
    QTRY_VERIFY_WITH_TIMEOUT(m_probe.indexOf("media.highlight|1") >= 0, 15000);
    bridge()->setVideoFullscreen("true");
    QTRY_VERIFY(m_window->isFullScreen());
    QTRY_COMPARE(surface->geometry(), QRect(0, 0, m_window->width(), m_window->height()));
    bridge()->exitVideoFullscreen();
    QTRY_VERIFY(!m_window->isFullScreen());
    bridge()->cancelPlay();
    QVERIFY(!surface->isVisible());
}

QTEST_MAIN(TestListeningEndToEnd)
#include "tst_listening_e2e.moc"
