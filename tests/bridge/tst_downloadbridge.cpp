// The download slots of the bridge on the real window: the script calls
// they make into the main and data pages (recorded by a fixture page), the
// ready-flag gate, and a download from the reference service that reports
// progress and completion to both pages.
#include "ReferenceService.h"
#include "TestEnv.h"
#include "bridge/WebApi.h"
#include "content/StoreCipher.h"
#include "settings/DataFolder.h"
#include "shell/MainWindow.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>
#include <QtTest>

using hark::test::ReferenceService;
using hark::test::waitUntil;

// Each test starts with the download recorder in the main and data frames; the request checks
// below rely on the service log covering only the current test.
class TestDownloadBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void closedGateStillRecordsTheArticle();
    void downloadReportsProgressAndCompletion();
    void resumeListFromScript();
    void relaySlots();
    void deletedArticleList();
    void deleteAndReadThroughTheBridge();

private:
    // True only when the load finishes within 10 s and the fixture defines downloadData as an
    // object.
    bool load(QWebFrame* frame);
    // Keeps only calls whose function name starts with prefix; "ListenDb.insert" matches both
    // insertArticleData and insertChannelData, and an empty prefix keeps all calls.
    QVariantList calls(QWebFrame* frame, const QString& prefix = QString());
    // Returns the reference service's catalogue entry for the id, or an empty string on any status
    // other than 200.
    QString articleJson(const QString& id);

    ReferenceService m_service;
    MainWindow* m_window = nullptr;
    WebApi* m_bridge = nullptr;
};

bool TestDownloadBridge::load(QWebFrame* frame)
{
    QSignalSpy done(frame, &QWebFrame::loadFinished);
    frame->load(QUrl::fromLocalFile(hark::test::sourceDir() +
                                    "/tests/bridge/fixtures/download_recorder.html"));
    return done.wait(10000) &&
           frame->evaluateJavaScript("typeof downloadData").toString() == "object";
}

QVariantList TestDownloadBridge::calls(QWebFrame* frame, const QString& prefix)
{
    QVariantList out;
    for (const QVariant& c : frame->evaluateJavaScript("window.calls").toList())
        if (c.toList().value(0).toString().startsWith(prefix))
            out << c;
    return out;
}

QString TestDownloadBridge::articleJson(const QString& id)
{
    QByteArray body;
    if (m_service.get("/api/catalogue/articles/" + id, &body) != 200)
        return QString();
    return QString::fromUtf8(body);
}

void TestDownloadBridge::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // Done before the window exists, so the hosts read from the environment point at the reference
    // service.
    m_service.exportEnvironment();
    m_window = new MainWindow();
    m_bridge = m_window->bridge();
    QVERIFY(WebApi::dataFrame());
}

void TestDownloadBridge::init()
{
    QVERIFY(load(WebApi::mainFrame()));
    QVERIFY(load(WebApi::dataFrame()));
    // Called with true before each test so requests() later lists only what this test caused.
    m_service.requests(true);
}

void TestDownloadBridge::cleanupTestCase()
{
    delete m_window;
}

void TestDownloadBridge::closedGateStillRecordsTheArticle()
{
    // Between a page switch and the new page's announcement the flag is clear.
    m_bridge->gotoOnline();
    // gotoOnline cleared the flag, so the downloads below must not reach the network.
    QVERIFY(!WebApi::mainPageReady());
    const QString json = articleJson("art-boulangerie");
    m_bridge->downloadArticle(json);
    m_bridge->downloadChannel(QStringLiteral("{\"thumbnail_url\": \"%1/pool/gate/channel.png\"}")
                                  .arg(m_service.baseUrl().toString()));
    // An absence cannot be waited for, so a fixed pause gives any wrongly started request time to
    // show up in the log.
    QTest::qWait(800);
    for (const QJsonValue& r : m_service.requests()) {
        const QString path = r.toObject().value("path").toString();
        // No API, media or thumbnail request may appear; the thumbnail URL was made recognisable
        // by "gate" in its path.
        QVERIFY2(!path.startsWith("/api/v") && !path.startsWith("/media") && !path.contains("gate"),
                 qPrintable(path));
    }
    const QVariantList recorded = calls(WebApi::dataFrame(), "ListenDb.insert");
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded.at(0).toList().value(0).toString(),
             QStringLiteral("ListenDb.insertArticleData"));
    // The article JSON reaches insertArticleData base64-encoded, and decoding it must give back
    // the exact JSON.
    QCOMPARE(QByteArray::fromBase64(recorded.at(0).toList().value(1).toByteArray()), json.toUtf8());
    QCOMPARE(recorded.at(1).toList().value(0).toString(),
             QStringLiteral("ListenDb.insertChannelData"));
    // Nothing was stored, because the archive download never started.
    QVERIFY(!QFileInfo::exists(hark::dataFolder() + "art-boulangerie.zip"));
}

void TestDownloadBridge::downloadReportsProgressAndCompletion()
{
    m_bridge->pageLoaded("main"); // the main page announces itself: the gate opens
    QVERIFY(WebApi::mainPageReady());
    m_bridge->downloadArticle(articleJson("art-marseille"));
    // setDownloadState on the data page marks the end of the download, so it is the condition
    // waited for, up to 20 s.
    QVERIFY(waitUntil(
        [&] { return !calls(WebApi::dataFrame(), "ListenDb.setDownloadState").isEmpty(); }, 20000));
    QCOMPARE(calls(WebApi::mainFrame(), "downloadData.downloadFinished"),
             QVariantList({QVariantList({"downloadData.downloadFinished", "art-marseille"})}));
    QCOMPARE(calls(WebApi::dataFrame(), "ListenDb.setDownloadState"),
             QVariantList({QVariantList({"ListenDb.setDownloadState", "art-marseille"})}));

    // Progress reaches the page as four strings: received, total, kind, id.
    const QVariantList progress = calls(WebApi::mainFrame(), "downloadData.downloadProgress");
    QVERIFY(!progress.isEmpty());
    QSet<QString> kinds;
    for (const QVariant& p : progress) {
        const QVariantList args = p.toList();
        // Five elements: the function name, then received, total, kind and id, with received given
        // as a string that parses as an integer.
        QCOMPARE(args.size(), 5);
        QCOMPARE(args.at(4).toString(), QStringLiteral("art-marseille"));
        bool ok = false;
        args.at(1).toString().toLongLong(&ok);
        QVERIFY(ok);
        kinds.insert(args.at(3).toString());
    }
    // Both the lrc and mp3 parts must have reported progress.
    QCOMPARE(kinds, QSet<QString>({"lrc", "mp3"}));
    QVERIFY(QFileInfo::exists(hark::dataFolder() + "art-marseille.rar"));
}

void TestDownloadBridge::resumeListFromScript()
{
    m_bridge->pageLoaded("main");
    // The page hands a script object whose property names are the ids.
    WebApi::mainFrame()->evaluateJavaScript(
        "WebApi.setDownloadingList({'art-cinema': true, 'art-velo': {state: 1}});");
    QVERIFY(waitUntil(
        [&] { return calls(WebApi::dataFrame(), "ListenDb.setDownloadState").size() == 2; },
        20000));
    QStringList sentenceSchemes;
    for (const QJsonValue& r : m_service.requests()) {
        const QJsonObject o = r.toObject();
        if (o.value("path").toString().startsWith("/api/v4/hark/sentence/"))
            sentenceSchemes << o.value("scheme").toString();
        // Resuming fetches no thumbnail.
        QVERIFY(!o.value("path").toString().startsWith("/pool/"));
    }
    // Each resumed article fetches its sentences once, over https.
    QCOMPARE(sentenceSchemes, QStringList({"https", "https"}));
    // No data-page record is made when resuming.
    QCOMPARE(calls(WebApi::dataFrame(), "ListenDb.insert").size(), 0);
}

void TestDownloadBridge::relaySlots()
{
    // The channel text already holds escaped quotes; wrapped in one more pair of quotes, it is
    // relayed with only that outer pair removed.
    const QString channel = QStringLiteral("{\\\"id\\\":\\\"ch\\\"}"); // {\"id\":\"ch\"}
    const QString article = QStringLiteral("{\"uuid\":\"a'1\"}");
    m_bridge->setDownloadChannel(QLatin1Char('"') + channel + QLatin1Char('"'));
    // The quoted id "x" arrives as x, and the state goes along as a fourth argument.
    m_bridge->setDownloadArticle(QStringLiteral("\"x\""), QStringLiteral("finished"));
    m_bridge->getDataFinished(QStringLiteral("articleData"));
    // The id goes through unchanged while the JSON is base64-encoded, the same form used for
    // inserts.
    m_bridge->updateArticleData(QStringLiteral("a'1"), article);
    m_bridge->deleteChannelData(QStringLiteral("ch-1"));
    const QVariantList mainCalls = {
        QVariantList({"downloadData.appendData", "channelData", channel}),
        QVariantList({"downloadData.appendData", "articleData", "x", "finished"}),
        QVariantList({"downloadData.getDataFinished", "articleData"})};
    QCOMPARE(calls(WebApi::mainFrame(), "downloadData"), mainCalls);
    const QVariantList dataCalls = {
        QVariantList({"ListenDb.updateArticleData", "a'1",
                      QString::fromLatin1(article.toUtf8().toBase64())}),
        QVariantList({"ListenDb.deleteChannelData", "ch-1"})};
    QCOMPARE(calls(WebApi::dataFrame(), "ListenDb"), dataCalls);
}

void TestDownloadBridge::deletedArticleList()
{
    // An empty deleted list makes no call at all.
    m_bridge->historyLoaded(); // empty list: no call
    QCOMPARE(calls(WebApi::mainFrame(), "historyChannel").size(), 0);
    m_bridge->setDeleteArticleId("a");
    m_bridge->setDeleteArticleId("b");
    m_bridge->setDeleteArticleId("a.c");
    // Only the exact id "a" is removed, leaving b and a.c in the order they were added.
    m_bridge->delDownloadArticleId("a");
    m_bridge->historyLoaded();
    // "." is matched literally, and "a" does not touch "a.c".
    m_bridge->delDownloadArticleId("a.");
    m_bridge->historyLoaded();
    m_bridge->delDownloadArticleId("a.c");
    m_bridge->historyLoaded();
    QCOMPARE(calls(WebApi::mainFrame(), "historyChannel"),
             QVariantList({QVariantList({"historyChannel.setDeletedArticleId", "b,a.c"}),
                           QVariantList({"historyChannel.setDeletedArticleId", "b,a.c"}),
                           QVariantList({"historyChannel.setDeletedArticleId", "b"})}));
}

void TestDownloadBridge::deleteAndReadThroughTheBridge()
{
    const QString folder = hark::dataFolder();
    QVERIFY(QDir().mkpath(folder));
    {
        QFile f(folder + "gone.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The stored form written by encipherForStore; getFileContent must decipher it back to the
        // JSON.
        f.write(StoreCipher::encipherForStore("{\"uuid\":\"gone\"}"));
    }
    // With only gone.bin present, kind "lrc" reads and deciphers it, while kind "Article" returns
    // the string "error".
    QCOMPARE(m_bridge->getFileContent("gone", "lrc"), QStringLiteral("{\"uuid\":\"gone\"}"));
    QCOMPARE(m_bridge->getFileContent("gone", "Article"), QStringLiteral("error"));
    for (const char* suffix : {".rar", ".zip"}) {
        QFile f(folder + "gone" + suffix);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // One call forwards id and channel to the data page and removes the .rar, .zip and .bin files
    // for the id.
    m_bridge->deleteArticleData("gone", "ch-9");
    QCOMPARE(calls(WebApi::dataFrame(), "ListenDb.deleteArticleData"),
             QVariantList({QVariantList({"ListenDb.deleteArticleData", "gone", "ch-9"})}));
    for (const char* suffix : {".rar", ".zip", ".bin"})
        QVERIFY(!QFileInfo::exists(folder + "gone" + suffix));
}

QTEST_MAIN(TestDownloadBridge)
#include "tst_downloadbridge.moc"
