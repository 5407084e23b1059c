// The page request layer against the reference service: real pages make
// XHR requests through their own managers, the service checks every
// signature, and refuses altered ones.
#include "content/NetworkAccessManager.h"
#include "content/RequestSigning.h"

#include "ReferenceService.h"
#include "TestEnv.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

using hark::test::ReferenceService;
using hark::test::waitUntil;
using namespace hark::signing;

namespace {

// Article id sent to the fixture page and used in every sentence path; the "path" row sends a
// header signed for this id to a different id.
const QString kArticle = QStringLiteral("art-boulangerie");

// Drops the first four characters, the "KWR " prefix every checked header starts with, then
// base64-decodes the rest and parses it as JSON; text that does not parse gives an empty object,
// whose members read as empty strings.
QJsonObject tokenOf(const QString& authorization)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(authorization.toLatin1().mid(4)))
        .object();
}

} // namespace

// One reference service serves every test function; initTestCase starts it once, and the tests
// read back the requests it recorded.
class TestRequestLayerService : public QObject
{
    Q_OBJECT
    ReferenceService m_service;

    // Loads the fixture in a page that has the layer installed, as the main
    // window and the data page host do; returns the page's title at the end.
    QString runPage(QWebPage& page, bool login)
    {
        // Puts the layer in front of the page's current manager; the page is the new manager's
        // parent, so it is destroyed with the page.
        page.setNetworkAccessManager(new NetworkAccessManager(page.networkAccessManager(), &page));
        QUrl url =
            QUrl::fromLocalFile(hark::test::sourceDir() + "/tests/content/fixtures/xhr_page.html");
        // The fixture gets both service addresses, the article id and a login flag of 1 or 0
        // through its query string.
        QUrlQuery query;
        query.addQueryItem("http", m_service.httpHostPort());
        query.addQueryItem("https", m_service.httpsHostPort());
        query.addQueryItem("id", kArticle);
        query.addQueryItem("login", login ? "1" : "0");
        url.setQuery(query);
        page.mainFrame()->load(url);
        // The fixture reports completion through its title, which then also lists one HTTP status
        // per request, as in "done 200,200,200".
        waitUntil([&] { return page.mainFrame()->title().startsWith("done"); }, 20000);
        return page.mainFrame()->title();
    }

    // Sends `authorization` with a plain manager; returns the HTTP status.
    int sendWith(const QString& target, const QByteArray& authorization)
    {
        // A plain manager rather than the layer, so the header goes out exactly as the test built
        // it.
        QNetworkAccessManager plain;
        QNetworkRequest request(QUrl(m_service.baseUrl().toString() + target));
        request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = plain.get(request);
        waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_service.exportEnvironment();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls,
                                                     true);
    }

    // Main page (logs in) and data page (does not): every request of both
    // carries the three headers, and the service accepts every signature.
    void bothPagesSignEveryRequest()
    {
        // Called with true before either page loads; the call without an argument after both runs
        // returns what was recorded.
        m_service.requests(true);
        QWebPage mainPage;
        QWebPage dataPage;
        // The main page makes four requests and the data page three, which gives the seven
        // recorded. Each page runs to completion before the next starts, so indices 0 to 3 are the
        // main page's and 4 to 6 the data page's.
        QCOMPARE(runPage(mainPage, true), QStringLiteral("done 200,200,200,200"));
        QCOMPARE(runPage(dataPage, false), QStringLiteral("done 200,200,200"));

        const QJsonArray seen = m_service.requests();
        QCOMPARE(seen.size(), 7);
        const QByteArray agent = buildAgentString();
        int signedChecks = 0;
        for (const QJsonValue& v : seen) {
            const QJsonObject r = v.toObject();
            const QString what = r.value("scheme").toString() + " " + r.value("target").toString();
            QVERIFY2(r.value("authorization").toString().startsWith("KWR "), qPrintable(what));
            QCOMPARE(r.value("user_agent").toString().toLatin1(), agent);
            QCOMPARE(r.value("orlin_user_agent").toString().toLatin1(), agent);
            // Only sentence-path requests have their verdict checked: six of the seven, which
            // leaves one request to another path.
            if (r.value("path").toString().startsWith("/api/v4/hark/sentence/")) {
                QCOMPARE(r.value("verdict").toString(), QStringLiteral("ok"));
                ++signedChecks;
            }
        }
        QCOMPARE(signedChecks, 6);

        // The main page's jar got the login cookies; the data page's did not.
        const QJsonObject afterLogin =
            tokenOf(seen.at(2).toObject().value("authorization").toString());
        // Index 2 is the main page's third request, the first after its login, so its token and
        // userid are filled; the https request at index 3 must carry the same userid.
        QVERIFY(!afterLogin.value("token").toString().isEmpty());
        QCOMPARE(afterLogin.value("userid").toString(), QStringLiteral("10001"));
        const QJsonObject https = seen.at(3).toObject();
        QCOMPARE(https.value("scheme").toString(), QStringLiteral("https"));
        QCOMPARE(tokenOf(https.value("authorization").toString()).value("userid").toString(),
                 QStringLiteral("10001"));
        // Index 5 is the data page's second request; with no login, its token and userid are empty
        // strings.
        const QJsonObject dataPageRequest =
            tokenOf(seen.at(5).toObject().value("authorization").toString());
        QCOMPARE(dataPageRequest.value("token").toString(), QString());
        QCOMPARE(dataPageRequest.value("userid").toString(), QString());
    }

    void serviceRefusesAlteredSignatures_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("unchanged") << "none" << 200;
        QTest::newRow("other-path") << "path" << 401;
        QTest::newRow("flipped-sign") << "sign" << 401;
        QTest::newRow("stale-stamp") << "stamp" << 401;
    }
    void serviceRefusesAlteredSignatures()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        const QString target = "/api/v4/hark/sentence/" + kArticle;
        if (change == "stamp")
            setClock([] { return qint64(1700000000); }); // far from the service's clock
        // The layer is used only to build the header, which the returned reply's request already
        // holds. The reply is aborted and deleted at once, and only the captured header reaches
        // the service, through sendWith.
        NetworkAccessManager manager(nullptr);
        QNetworkReply* reply =
            manager.get(QNetworkRequest(QUrl(m_service.baseUrl().toString() + target)));
        QByteArray authorization = reply->request().rawHeader("Authorization");
        reply->abort();
        delete reply;
        // Restores the real clock right after signing, so sendWith and later rows do not see the
        // fixed time.
        setClock({});

        QString sendTo = target;
        if (change == "path") {
            // The signature covers the article path, so sending it to another article must give
            // 401.
            sendTo = "/api/v4/hark/sentence/art-matin";
        } else if (change == "sign") {
            QJsonObject token = tokenOf(QString::fromLatin1(authorization));
            QString sign = token.value("urlsign").toString();
            // Swaps the first character between 'A' and 'B'. Both are base64 characters, so the
            // token stays well formed and only the sign value differs; the other members are
            // reused as they are.
            sign[0] = sign[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            authorization = authorizationValue(buildTokenJson(token.value("t").toString(),
                                                              token.value("token").toString(), sign,
                                                              token.value("userid").toString()));
        }
        // The "unchanged" row expects 200, which shows that a captured header is accepted on its
        // own when sent again.
        QCOMPARE(sendWith(sendTo, authorization), status);
    }
};

QTEST_MAIN(TestRequestLayerService)
#include "tst_requestlayer_service.moc"
