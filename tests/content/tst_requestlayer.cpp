// The page request layer: the three headers on every request, the cookies
// they are built from, TLS policy, and the service's verdict on real pages.
#include "content/MyCookieJar.h"
#include "content/NetworkAccessManager.h"
#include "content/RequestSigning.h"

#include "TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTest>
#include <QWebPage>
#include <memory>

using namespace hark::signing;

namespace {

class FixedProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        return {QNetworkProxy(QNetworkProxy::HttpProxy, "factory.test", 8080)};
    }
};

// The token JSON carried by a request that went through the layer.
QJsonObject tokenOf(const QNetworkRequest& sent)
{
    const QByteArray auth = sent.rawHeader("Authorization");
    if (!auth.startsWith("KWR "))
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(auth.mid(4))).object();
}

// Sends a request through the layer and returns the request as it left;
// the port is closed, nothing needs to answer.
QNetworkRequest sentRequest(NetworkAccessManager& manager, QNetworkRequest request)
{
    QNetworkReply* reply = manager.get(request);
    const QNetworkRequest sent = reply->request();
    reply->abort();
    reply->deleteLater();
    return sent;
}

void addCookie(MyCookieJar* jar, const QByteArray& name, const QByteArray& value,
               const QString& site)
{
    QNetworkCookie cookie(name, value);
    QVERIFY(jar->setCookiesFromUrl({cookie}, QUrl(site)));
}

} // namespace

class TestRequestLayer : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { setClock({}); }

    void headersOnACopy()
    {
        setClock([] { return qint64(1700000000); });
        NetworkAccessManager manager(nullptr);
        QNetworkRequest request(QUrl("https://127.0.0.1:1/api/v4/hark/sentence/7?x=%C3%A9"));
        request.setRawHeader("User-Agent", "Caller/1.0");
        request.setRawHeader("articleId", "7");
        const QNetworkRequest sent = sentRequest(manager, request);

        // The caller's request keeps its own header; the copy carries ours.
        QCOMPARE(request.rawHeader("User-Agent"), QByteArray("Caller/1.0"));
        QCOMPARE(request.rawHeader("Authorization"), QByteArray());
        QCOMPARE(sent.rawHeader("User-Agent"), buildAgentString());
        QCOMPARE(sent.rawHeader("OrlinUserAgent"), buildAgentString());
        QCOMPARE(sent.rawHeader("articleId"), QByteArray("7"));
        // Ours replace the caller's and come last, in this order.
        QCOMPARE(sent.rawHeaderList(),
                 (QList<QByteArray>{"articleId", "Authorization", "User-Agent", "OrlinUserAgent"}));

        const QJsonObject token = tokenOf(sent);
        QCOMPARE(token.keys().size(), 4);
        QCOMPARE(token.value("t").toString(), QStringLiteral("MTcxOTgyMDcxMQ=="));
        QCOMPARE(token.value("token").toString(), QString());
        QCOMPARE(token.value("userid").toString(), QString());
        // The port stays in the signed text; the query is signed decoded.
        QCOMPARE(
            token.value("urlsign").toString(),
            computeUrlSign(kSigningSalt, QStringLiteral(":1/api/v4/hark/sentence/7?x=é").toUtf8()));
        // Members in the order the service reads them, no white space.
        const QByteArray json = QByteArray::fromBase64(sent.rawHeader("Authorization").mid(4));
        QVERIFY2(json.startsWith("{\"t\":\"MTcxOTgyMDcxMQ==\",\"token\":\"\",\"urlsign\":\""),
                 json.constData());
        QVERIFY(json.endsWith("\",\"userid\":\"\"}"));

        const QSslConfiguration tls = sent.sslConfiguration();
        QCOMPARE(tls.peerVerifyMode(), QSslSocket::VerifyPeer);
        QCOMPARE(tls.protocol(), QSsl::TlsV1_2OrLater);
    }

    void cookiesFirstInJarOrder()
    {
        NetworkAccessManager manager(nullptr);
        MyCookieJar* jar = manager.jar();
        QCOMPARE(manager.cookieJar(), jar);
        addCookie(jar, "Token", "wrong-case", "http://a.test/");
        addCookie(jar, "USERID", "wrong-case", "http://a.test/");
        addCookie(jar, "token", "first", "http://b.test/");
        addCookie(jar, "userid", "1001", "http://b.test/");
        addCookie(jar, "token", "second", "http://c.test/");
        addCookie(jar, "userid", "2002", "http://c.test/");
        QCOMPARE(jar->getAllCookies().size(), 6);

        // Domain and path do not matter: a request elsewhere carries them too.
        const QJsonObject token =
            tokenOf(sentRequest(manager, QNetworkRequest(QUrl("http://127.0.0.1:1/x"))));
        QCOMPARE(token.value("token").toString(), QStringLiteral("first"));
        QCOMPARE(token.value("userid").toString(), QStringLiteral("1001"));
    }

    // Installed on a real page: the page's cache and proxy factory carry
    // over, and the page's own manager (whose factory is still asked)
    // outlives the switch. A fixed proxy carries over too.
    void takesOverThePageManager()
    {
        QWebPage page;
        QNetworkAccessManager* previous = page.networkAccessManager();
        auto* cache = new QNetworkDiskCache;
        cache->setCacheDirectory(hark::test::tempDir() + "/cache");
        previous->setCache(cache);
        previous->setProxyFactory(new FixedProxyFactory);

        auto manager = std::make_unique<NetworkAccessManager>(previous);
        QPointer<QNetworkAccessManager> kept(previous);
        page.setNetworkAccessManager(manager.get());
        QVERIFY(kept);
        QCOMPARE(page.networkAccessManager(), manager.get());
        QCOMPARE(manager->cache(), cache);
        const auto proxies =
            manager->proxyFactory()->queryProxy(QNetworkProxyQuery(QUrl("http://a.test/")));
        QCOMPARE(proxies.value(0).hostName(), QStringLiteral("factory.test"));
        page.setNetworkAccessManager(nullptr); // the page forgets it; we delete it
        manager.reset();
        QVERIFY(!kept);

        QNetworkAccessManager fixed;
        fixed.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.test", 3128));
        NetworkAccessManager withProxy(&fixed);
        QCOMPARE(withProxy.proxy().hostName(), QStringLiteral("proxy.test"));
        QCOMPARE(withProxy.proxy().port(), quint16(3128));
    }
};

QTEST_MAIN(TestRequestLayer)
#include "tst_requestlayer.moc"
