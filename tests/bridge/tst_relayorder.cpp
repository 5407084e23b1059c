// The relay reads the lasting state from the data page; a main page that
// announces itself while the data page is still loading must still get the
// stored values, in the order it asked. The data page here is served by the
// test itself, which holds the answer until the test lets it go.
#include "bridge/WebApi.h"

#include "TestEnv.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <memory>

namespace {

// Answers each request only when told to, so a page stays loading for as
// long as the test needs.
class HeldPageServer : public QObject
{
public:
    HeldPageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                if (m_dropping)
                    s->abort();
                else
                    m_waiting << s;
            }
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/listen.html").arg(m_server.serverPort()));
    }
    bool hasRequest() const { return !m_waiting.isEmpty(); }
    void answer(const QByteArray& html)
    {
        for (QTcpSocket* s : std::as_const(m_waiting)) {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     "Content-Length: " +
                     QByteArray::number(html.size()) + "\r\n\r\n" + html);
            s->disconnectFromHost();
        }
        m_waiting.clear();
    }
    // Closes every connection, this one and the retries, without an answer.
    void drop()
    {
        m_dropping = true;
        for (QTcpSocket* s : std::as_const(m_waiting))
            s->abort();
        m_waiting.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_waiting;
    bool m_dropping = false;
};

// A data page holding a stored volume, user info and repeat state.
const QByteArray kDataPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.store = {volume: '"80"', userInfo: '{"name":"Lea"}', repeatState: '"repeatSen"',
                downloadState: '{"a1":1}'};
window.getData = function (key) { return window.store.hasOwnProperty(key) ? window.store[key] : ''; };
window.ListenDb = {getDownloadData: function () {}, getArticleData: function () {}};
</script></head><body>data</body></html>)";

} // namespace

class TestRelayOrder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void earlyAnnouncementsWaitForTheDataPage();
    void failedDataPageAnswersEmpty();

private:
    QVariantList mainCalls() const
    {
        return m_mainView->page()->mainFrame()->evaluateJavaScript("window.calls").toList();
    }

    std::unique_ptr<QWidget> m_hosts;
    QWebView* m_mainView = nullptr;
    QWebView* m_dataView = nullptr;
    std::unique_ptr<HeldPageServer> m_server;
};

void TestRelayOrder::initTestCase()
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls,
                                                 true);
}

void TestRelayOrder::init()
{
    m_server = std::make_unique<HeldPageServer>();
    m_hosts = std::make_unique<QWidget>();
    m_mainView = new QWebView(m_hosts.get());
    auto* mainBridge = new WebApi(m_mainView, WebApi::Role::Main);
    mainBridge->attachToView(m_mainView);
    QSignalSpy mainDone(m_mainView, &QWebView::loadFinished);
    m_mainView->load(
        QUrl::fromLocalFile(hark::test::sourceDir() + "/tests/bridge/fixtures/recorder.html"));
    QVERIFY(mainDone.wait(10000));

    // As the data page host does it: the load is asked for, then the bridge
    // attaches, before the event loop runs the load.
    m_dataView = new QWebView(m_hosts.get());
    m_dataView->load(m_server->url());
    auto* dataBridge = new WebApi(m_dataView, WebApi::Role::Data);
    dataBridge->attachToView(m_dataView);
    QVERIFY(hark::test::waitUntil([&] { return m_server->hasRequest(); }));
}

void TestRelayOrder::cleanup()
{
    m_hosts.reset();
    m_server.reset();
}

void TestRelayOrder::earlyAnnouncementsWaitForTheDataPage()
{
    QSignalSpy dataDone(m_dataView, &QWebView::loadFinished);
    QWebFrame* main = m_mainView->page()->mainFrame();
    main->evaluateJavaScript("WebApi.pageLoaded('index'); WebApi.pageLoaded('main');");
    // Nothing is relayed from a data page that holds nothing yet.
    QVERIFY(mainCalls().isEmpty());
    QVERIFY(!WebApi::mainPageReady());

    m_server->answer(kDataPage);
    QVERIFY(dataDone.wait(10000));
    QVERIFY(dataDone.first().first().toBool());
    const QVariantList calls = mainCalls();
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls[0].toList(),
             (QVariantList{"setData", "downloadState", "{\"a1\":1}"})); // 'index' first
    QCOMPARE(calls[1].toList().value(0).toString(), QStringLiteral("setSet"));
    QCOMPARE(calls[2].toList(), (QVariantList{"setData", "volume", "80"}));
    QCOMPARE(calls[3].toList(), (QVariantList{"setData", "userInfo", "{\"name\":\"Lea\"}"}));
    QCOMPARE(calls[4].toList(), (QVariantList{"setData", "repeatState", "repeatSen"}));
    QVERIFY(WebApi::mainPageReady());

    // Once loaded, an announcement is answered at once.
    main->evaluateJavaScript("window.calls = []; WebApi.pageLoaded('index');");
    QCOMPARE(mainCalls().size(), 1);
}

void TestRelayOrder::failedDataPageAnswersEmpty()
{
    QSignalSpy dataDone(m_dataView, &QWebView::loadFinished);
    m_mainView->page()->mainFrame()->evaluateJavaScript("WebApi.pageLoaded('main');");
    QVERIFY(mainCalls().isEmpty());

    m_server->drop();
    QVERIFY(dataDone.wait(10000));
    QVERIFY(!dataDone.first().first().toBool());
    const QVariantList calls = mainCalls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[1].toList(), (QVariantList{"setData", "volume", "0"}));
    QCOMPARE(calls[2].toList(), (QVariantList{"setData", "userInfo", ""}));
    QCOMPARE(calls[3].toList(), (QVariantList{"setData", "repeatState", ""}));
}

QTEST_MAIN(TestRelayOrder)
#include "tst_relayorder.moc"
