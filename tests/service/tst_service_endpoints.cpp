// The reference service answers every request of the client's contract with
// the content type and body shape the client relies on, over HTTP and HTTPS.
#include "HttpFetch.h"
#include "ReferenceService.h"
#include "Signing.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <ctime>

using namespace hark::test;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Starts one reference service for the whole run and drives each endpoint through a single
// HttpFetch. init calls resetFaults before every test function and fails that function if the call
// returns false.
class TestServiceEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void archive_data();
    void archive();
    void mediaApiAndFile_data();
    void mediaApiAndFile();
    void sentenceData_data();
    void sentenceData();
    void thumbnails();
    void signedMediaAddress();
    void headShowsRedirects();
    void unsignedOrBadlySignedRequestsAreRefused_data();
    void unsignedOrBadlySignedRequestsAreRefused();
    void verificationSwitch();
    void loginSetsCookiesAndTokenIsChecked();
    void sessionResumesOnlyWithTheLoginToken_data();
    void sessionResumesOnlyWithTheLoginToken();
    void updateCheck_data();
    void updateCheck();
    void installerDownload();
    void catalogueAndCors();

private:
    QUrl url(bool tls, const QString& pathAndQuery) const;
    // Signing headers as the client puts them on a request for this URL.
    Headers signedHeaders(const QUrl& u, const QString& articleId = {},
                          const std::string& token = {}, const std::string& userid = {}) const;
    QJsonObject article(const QString& id);

    ReferenceService service_;
    std::unique_ptr<HttpFetch> fetch_;
};

// Joins the plain or TLS base URL and the path as text, so a query in pathAndQuery is kept as
// written.
QUrl TestServiceEndpoints::url(bool tls, const QString& pathAndQuery) const
{
    return QUrl((tls ? service_.tlsBaseUrl() : service_.baseUrl()).toString() + pathAndQuery);
}

Headers TestServiceEndpoints::signedHeaders(const QUrl& u, const QString& articleId,
                                            const std::string& token,
                                            const std::string& userid) const
{
    // The client signs the URL text with scheme://host removed (the port stays).
    QString message = u.toString();
    message.remove(u.scheme() + QStringLiteral("://") + u.host(QUrl::FullyDecoded));
    // The current time goes into the authorization together with token and user id, both empty for
    // anonymous requests.
    const std::string auth =
        hark::service::makeAuthorization(message.toStdString(), std::time(nullptr), token, userid);
    // Both agent headers claim version 3.4.0; articleId is added only when an article is named.
    Headers h{{"Authorization", QByteArray::fromStdString(auth)},
              {"User-Agent", agentFor("3.4.0")},
              {"OrlinUserAgent", agentFor("3.4.0")}};
    if (!articleId.isEmpty())
        h.append({"articleId", articleId.toUtf8()});
    return h;
}

QJsonObject TestServiceEndpoints::article(const QString& id)
{
    // Unsigned plain-HTTP catalogue read; an unknown id or a body that is not a JSON object yields
    // an empty object.
    const Fetched f = fetch_->get(url(false, QStringLiteral("/api/catalogue/articles/") + id));
    return QJsonDocument::fromJson(f.body).object();
}

void TestServiceEndpoints::initTestCase()
{
    // The fetcher is built after start so that it trusts the CA file reported by this service.
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    fetch_ = std::make_unique<HttpFetch>(service_.caPath());
}

void TestServiceEndpoints::init()
{
    QVERIFY(service_.resetFaults());
}

void TestServiceEndpoints::archive_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("redirect");
    QTest::newRow("http, direct") << false << "art-matin" << false;
    QTest::newRow("https, direct") << true << "art-matin" << false;
    // The redirect rows depend on the generated content: art-train and art-cinema answer 302 to a
    // .zip, while art-matin answers directly.
    QTest::newRow("http, redirect") << false << "art-train" << true;
    QTest::newRow("https, redirect") << true << "art-cinema" << true;
}

void TestServiceEndpoints::archive()
{
    QFETCH(bool, tls);
    QFETCH(QString, id);
    QFETCH(bool, redirect);
    const QUrl u = url(tls, QStringLiteral("/api/v4/hark/archive/%1?type=0").arg(id));
    // The article id goes both into the path and into the articleId header.
    Fetched f = fetch_->get(u, signedHeaders(u, id));
    if (redirect) {
        QCOMPARE(f.status, 302);
        QVERIFY2(f.location.contains(".zip"), f.location.constData());
        const QUrl target(QString::fromUtf8(f.location));
        // The redirect target is signed afresh for its own address, since each signature covers
        // exactly one address.
        f = fetch_->get(target, signedHeaders(target, id));
    }
    QCOMPARE(f.status, 200);
    QVERIFY2(f.contentType.contains("zip"), f.contentType.constData());
    // Every ZIP begins with the local file header magic PK\x03\x04.
    QVERIFY(f.body.startsWith("PK\x03\x04"));

    // Every entry is encrypted; the shared password opens the article page.
    QBuffer buffer(&f.body);
    // Reads the archive straight from the downloaded bytes, with no file on disk.
    QuaZip zip(&buffer);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QStringList names = zip.getFileNameList();
    names.sort();
    QCOMPARE(names, QStringList({"cover.png", "index.html"}));
    QVERIFY(zip.setCurrentFile(QStringLiteral("index.html")));
    QuaZipFile entry(&zip);
    QuaZipFileInfo64 info;
    QVERIFY(entry.getFileInfo(&info));
    // Bit 0 of the general-purpose flags marks an encrypted entry.
    QVERIFY2(info.flags & 1, "entry not encrypted");
    QVERIFY(entry.open(QIODevice::ReadOnly, "MOXAreadJSX_#plumbr987"));
    const QByteArray page = entry.readAll();
    entry.close();
    QCOMPARE(entry.getZipError(), 0);
    QVERIFY(page.contains("<article data-uuid=\"" + id.toUtf8() + "\""));
    QVERIFY(page.contains("src=\"cover.png\""));

    // Opening with a wrong password may still succeed, so the check accepts either a zip error
    // after reading or content that differs from the real page. If open fails, the refusal itself
    // is the pass.
    QuaZipFile wrong(&zip);
    QVERIFY(zip.setCurrentFile(QStringLiteral("index.html")));
    if (wrong.open(QIODevice::ReadOnly, "wrong password")) {
        const QByteArray junk = wrong.readAll();
        wrong.close();
        QVERIFY(wrong.getZipError() != 0 || junk != page);
    }
}

void TestServiceEndpoints::mediaApiAndFile_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("mediaType");
    QTest::addColumn<bool>("redirect");
    QTest::newRow("audio") << false << "art-matin" << QByteArray("audio/mpeg") << false;
    QTest::newRow("audio, api over https")
        << true << "art-boulangerie" << QByteArray("audio/mpeg") << false;
    QTest::newRow("video") << false << "art-cuisine" << QByteArray("video/mp4") << false;
    // art-hotel's media address answers 302 to an .mp3, which is then fetched with new signing
    // headers.
    QTest::newRow("audio through a redirect")
        << false << "art-hotel" << QByteArray("audio/mpeg") << true;
}

void TestServiceEndpoints::mediaApiAndFile()
{
    QFETCH(bool, tls);
    QFETCH(QString, id);
    QFETCH(QByteArray, mediaType);
    QFETCH(bool, redirect);
    const QUrl api = url(tls, QStringLiteral("/api/v3/media/Mp3/") + id);
    const Fetched answer = fetch_->get(api, signedHeaders(api, id));
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.contains("application/json"));
    // A JSON string: the client removes the quotes and fetches what is left.
    QVERIFY(answer.body.startsWith('"') && answer.body.endsWith('"'));
    // Removes every quote, not just the outer pair. The next line checks that this equals the
    // properly decoded JSON string, which holds only when the address contains no escaped quotes.
    const QString address = QString::fromUtf8(answer.body).remove(QLatin1Char('"'));
    // Wrapping the body in brackets makes a one-element array, so the string can be decoded as
    // JSON.
    QCOMPARE(QJsonDocument::fromJson("[" + answer.body + "]").array().at(0).toString(), address);

    QUrl mediaUrl(address);
    Fetched media = fetch_->get(mediaUrl, signedHeaders(mediaUrl, id));
    if (redirect) {
        QCOMPARE(media.status, 302);
        QVERIFY2(media.location.contains(".mp3"), media.location.constData());
        mediaUrl = QUrl(QString::fromUtf8(media.location));
        media = fetch_->get(mediaUrl, signedHeaders(mediaUrl, id));
    }
    QCOMPARE(media.status, 200);
    QCOMPARE(media.contentType, mediaType);
    QCOMPARE(media.contentLength, qint64(media.body.size()));
    // MP3 data starts with an ID3 tag or a frame-sync byte 0xFF; MP4 has ftyp at offset 4, right
    // after the first box's size.
    if (mediaType == "audio/mpeg")
        QVERIFY(media.body.startsWith("ID3") || quint8(media.body.at(0)) == 0xFF);
    else
        QCOMPARE(media.body.mid(4, 4), QByteArray("ftyp"));
    // The served size must equal the file under contentDir/media, with .mp4 or .mp3 chosen by the
    // media type.
    QCOMPARE(media.body.size(), QFile(service_.contentDir() + "/media/" + id +
                                      (mediaType == "video/mp4" ? ".mp4" : ".mp3"))
                                    .size());

    // The player seeks with ranges.
    const Fetched part = fetch_->get(mediaUrl, {{"Range", "bytes=100-199"}});
    // bytes=100-199 is inclusive, so this is the 100 bytes from offset 100. The ranged request
    // carries no signing headers.
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, media.body.mid(100, 100));
}

void TestServiceEndpoints::sentenceData_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    // The same request sent to the TLS port.
    QTest::newRow("https (resuming a list)") << true;
}

void TestServiceEndpoints::sentenceData()
{
    QFETCH(bool, tls);
    const QUrl u = url(tls, QStringLiteral("/api/v4/hark/sentence/art-lecture"));
    const Fetched f = fetch_->get(u, signedHeaders(u, QStringLiteral("art-lecture")));
    QCOMPARE(f.status, 200);
    QVERIFY(f.contentType.contains("application/json"));
    const QJsonObject data = QJsonDocument::fromJson(f.body).object();
    QCOMPARE(data.value("uuid").toString(), QStringLiteral("art-lecture"));
    const QJsonArray sentences = data.value("sentences").toArray();
    // art-lecture has exactly 10 sentences and 10 start times.
    QCOMPARE(sentences.size(), 10);
    QCOMPARE(data.value("start_times").toArray().size(), 10);
    // previous holds the last sentence's end, so each sentence must start strictly after the
    // previous one ended: no overlap, times rising.
    int previous = -1;
    for (const QJsonValue& v : sentences) {
        const QJsonObject s = v.toObject();
        QVERIFY(s.value("start").toInt() > previous);
        QVERIFY(s.value("end").toInt() > s.value("start").toInt());
        previous = s.value("end").toInt();
        QVERIFY(!s.value("fr").toString().isEmpty());
        QVERIFY(!s.value("zh").toString().isEmpty());
    }
    const QJsonArray words = data.value("words").toArray();
    QVERIFY(!words.isEmpty());
    // Every word entry needs all four levels non-empty; the failing level's name is the message.
    for (const QJsonValue& w : words)
        for (const char* level : {"word", "primary", "middle", "senior"})
            QVERIFY2(!w.toObject().value(level).toString().isEmpty(), level);
}

void TestServiceEndpoints::thumbnails()
{
    // Articles and channels both name their thumbnail in a "/pool/<folder>/<file>" address.
    const QJsonObject meteo = article(QStringLiteral("art-meteo"));
    QCOMPARE(meteo.value("thumbnail_url").toString(), QString()); // the fallback field is used
    const QJsonObject matin = article(QStringLiteral("art-matin"));
    const QJsonObject channels =
        QJsonDocument::fromJson(fetch_->get(url(false, "/api/catalogue/channels")).body).object();
    // Three addresses: art-meteo's image_url_thumbnail, art-matin's thumbnail_url and the first
    // channel's thumbnail_url.
    const QStringList addresses{
        meteo.value("image_url_thumbnail").toString(), matin.value("thumbnail_url").toString(),
        channels.value("channels").toArray().at(0).toObject().value("thumbnail_url").toString()};
    for (const QString& a : addresses) {
        QVERIFY2(a.contains(QStringLiteral("/pool/")), qPrintable(a));
        const QUrl u(a);
        // Pool images are fetched with signing headers but without an article id.
        const Fetched f = fetch_->get(u, signedHeaders(u));
        QCOMPARE(f.status, 200);
        QVERIFY(f.contentType.contains("image"));
        QVERIFY(f.body.startsWith("\x89PNG"));
    }
    // Both a path that climbs out of the pool and an unknown file in a real folder must answer
    // 404.
    QCOMPARE(fetch_->get(url(false, "/pool/../catalogue.json")).status, 404);
    QCOMPARE(fetch_->get(url(false, "/pool/ch-culture/none.png")).status, 404);
}

void TestServiceEndpoints::signedMediaAddress()
{
    // Built exactly as the client builds it for the player: the signature is in the query.
    const QString path = QStringLiteral("/api/v3/media/mp3/art-velo?agent=") + agentFor("3.4.0");
    // The signature covers only the path and query up to the agent, not the base URL or the token
    // parameter appended after it.
    const std::string sign = hark::service::urlSign(path.toStdString());
    // The JSON carries the stamp, an empty token, the signature and a user id of a single space;
    // it is base64-encoded and placed after "KWR " in the token parameter.
    const std::string json = "{\"t\":\"" + hark::service::makeStamp(std::time(nullptr)) +
                             "\",\"token\":\"\",\"urlsign\":\"" + sign + "\",\"userid\":\" \"}";
    const QString good = service_.baseUrl().toString() + path + QStringLiteral("&token=KWR ") +
                         QString::fromStdString(hark::service::base64Encode(json));
    const Fetched ok = fetch_->get(QUrl(good));
    QCOMPARE(ok.status, 200);
    QCOMPARE(ok.contentType, QByteArray("audio/mpeg"));
    QCOMPARE(ok.body.size(), QFile(service_.contentDir() + "/media/art-velo.mp3").size());

    // Swapping the article keeps the old signature, so the request is refused with 401; dropping
    // the token parameter is refused as well.
    const Fetched tampered = fetch_->get(QUrl(QString(good).replace("art-velo", "art-matin")));
    QCOMPARE(tampered.status, 401);
    const Fetched missing = fetch_->get(QUrl(service_.baseUrl().toString() + path));
    QCOMPARE(missing.status, 401);
}

void TestServiceEndpoints::headShowsRedirects()
{
    // art-velo's media address answers with a redirect. HEAD returns it without following it,
    // because HttpFetch uses the manual policy.
    const QString redirecting = article(QStringLiteral("art-velo")).value("media_url").toString();
    const Fetched r = fetch_->head(QUrl(redirecting));
    QVERIFY(r.status == 301 || r.status == 302);
    QVERIFY(r.location.contains(".mp3"));
    // The target carries escapes the client lowers ("%2F", "%3D") and still serves.
    QVERIFY(r.location.contains("%2F") && r.location.contains("%3D"));
    // Lower-casing the escapes must still reach the same file and give 200.
    QCOMPARE(
        fetch_->get(QUrl(QString::fromUtf8(r.location).replace("%2F", "%2f").replace("%3D", "%3d")))
            .status,
        200);

    const QString plain = article(QStringLiteral("art-matin")).value("media_url").toString();
    const Fetched p = fetch_->head(QUrl(plain));
    QCOMPARE(p.status, 200);
    // A direct media address answers 200 with no Location, and HEAD brings no body.
    QVERIFY(p.location.isEmpty());
    QVERIFY(p.body.isEmpty());
}

void TestServiceEndpoints::unsignedOrBadlySignedRequestsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("archive") << "/api/v4/hark/archive/art-matin?type=0";
    QTest::newRow("media api") << "/api/v3/media/Mp3/art-matin";
    QTest::newRow("sentence") << "/api/v4/hark/sentence/art-matin";
}

void TestServiceEndpoints::unsignedOrBadlySignedRequestsAreRefused()
{
    QFETCH(QString, path);
    // Each path is tried on both ports: unsigned, signed for the path plus "x", and signed for the
    // other port all give 401, and only the correct signature gives 200.
    for (bool tls : {false, true}) {
        const QUrl u = url(tls, path);
        QCOMPARE(fetch_->get(u).status, 401);
        // Signed for another address (the query differs).
        const Headers other = signedHeaders(url(tls, path + QStringLiteral("x")));
        const Fetched f = fetch_->get(u, other);
        QCOMPARE(f.status, 401);
        // Refusals carry a JSON object with an error member.
        QVERIFY(QJsonDocument::fromJson(f.body).object().contains("error"));
        // Signed for this address on the other port.
        const Headers otherPort = signedHeaders(url(!tls, path));
        // The other port's address differs only in the port, which stays in the signed text.
        QCOMPARE(fetch_->get(u, otherPort).status, 401);
        QCOMPARE(fetch_->get(u, signedHeaders(u)).status, 200);
    }
    // The last logged request is the final correctly signed one, so its verdict is ok.
    const QJsonArray log = service_.requests();
    QVERIFY(!log.isEmpty());
    QVERIFY(log.last().toObject().value("verdict").toString() == QLatin1String("ok"));
}

void TestServiceEndpoints::verificationSwitch()
{
    // An unsigned sentence request is refused while verification is on; setVerify(false) lets it
    // through and setVerify(true) brings the refusal back.
    const QUrl u = url(false, QStringLiteral("/api/v4/hark/sentence/art-matin"));
    QCOMPARE(fetch_->get(u).status, 401);
    QVERIFY(service_.setVerify(false));
    QCOMPARE(fetch_->get(u).status, 200);
    QVERIFY(service_.setVerify(true));
    QCOMPARE(fetch_->get(u).status, 401);

    // A second service started with --no-verify accepts unsigned requests from the start; it is a
    // local object, so its lifetime ends with this function.
    ReferenceService lenient;
    QVERIFY2(lenient.start({QStringLiteral("--no-verify")}), qPrintable(lenient.errorString()));
    QCOMPARE(fetch_->get(QUrl(lenient.baseUrl().toString() + u.path())).status, 200);
}

void TestServiceEndpoints::loginSetsCookiesAndTokenIsChecked()
{
    // The manager takes ownership of the jar; installing a fresh jar at the end keeps these
    // cookies away from later tests.
    QNetworkCookieJar* jar = new QNetworkCookieJar;
    fetch_->manager().setCookieJar(jar);
    const Fetched bad = fetch_->get(url(false, "/api/login?username=demo&password=nope"));
    QCOMPARE(bad.status, 401);
    const Fetched ok = fetch_->get(url(false, "/api/login?username=demo&password=demo"));
    QCOMPARE(ok.status, 200);
    QString token, userid;
    for (const QNetworkCookie& c : jar->cookiesForUrl(service_.baseUrl())) {
        if (c.name() == "token")
            token = QString::fromUtf8(c.value());
        if (c.name() == "userid")
            userid = QString::fromUtf8(c.value());
    }
    // The demo login sets userid 10001 and a 32-character token cookie, and the cookies are sent
    // back on /api/me.
    QCOMPARE(userid, QStringLiteral("10001"));
    QCOMPARE(token.size(), 32);
    QCOMPARE(fetch_->get(url(false, "/api/me")).status, 200); // cookies sent back

    const QUrl u = url(false, QStringLiteral("/api/v4/hark/sentence/art-matin"));
    // The token is accepted only with the user it was issued to: a forged token, or the right
    // token with user 10002, gets 401.
    QCOMPARE(fetch_->get(u, signedHeaders(u, {}, token.toStdString(), "10001")).status, 200);
    QCOMPARE(fetch_->get(u, signedHeaders(u, {}, "forged", "10001")).status, 401);
    QCOMPARE(fetch_->get(u, signedHeaders(u, {}, token.toStdString(), "10002")).status, 401);
    fetch_->manager().setCookieJar(new QNetworkCookieJar);
}

void TestServiceEndpoints::sessionResumesOnlyWithTheLoginToken_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<int>("status");
    // "login" stands for the token the login gave to user 10002.
    QTest::newRow("kept token") << QByteArray("userid=10002&token=login") << 200;
    QTest::newRow("wrong token") << QByteArray("userid=10002&token=forged") << 401;
    // login-last stands for the real token with its 32nd character changed.
    QTest::newRow("token with a wrong last character")
        << QByteArray("userid=10002&token=login-last") << 401;
    QTest::newRow("another user's token") << QByteArray("userid=10001&token=login") << 401;
    QTest::newRow("empty token") << QByteArray("userid=10002&token=") << 401;
    QTest::newRow("unknown user") << QByteArray("userid=99999&token=login") << 401;
    QTest::newRow("empty form") << QByteArray("userid=&token=") << 401;
}

void TestServiceEndpoints::sessionResumesOnlyWithTheLoginToken()
{
    QFETCH(QByteArray, form);
    QFETCH(int, status);
    const Fetched login = fetch_->get(url(false, "/api/login?username=test&password=secret"));
    QCOMPARE(login.status, 200);
    const QByteArray token =
        QJsonDocument::fromJson(login.body).object().value("token").toString().toUtf8();
    QCOMPARE(token.size(), 32);
    QByteArray lastWrong = token;
    // '0' becomes '1' and any other character becomes '0', so the changed token always differs
    // from the real one in exactly its last character.
    lastWrong[31] = lastWrong[31] == '0' ? '1' : '0';
    // login-last is replaced first, because "token=login" is also a prefix of "token=login-last"
    // and would otherwise leave a "-last" suffix behind.
    form.replace("login-last", lastWrong);
    form.replace("token=login", "token=" + token);

    // A fresh jar: a restarted client that kept the user but has no cookies.
    QNetworkCookieJar* jar = new QNetworkCookieJar;
    fetch_->manager().setCookieJar(jar);
    // A form POST; send passes the body only when it is non-empty, so the "empty form" row still
    // sends its text.
    const Fetched resumed =
        fetch_->send("POST", url(false, "/api/session"),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, 20000, form);
    QCOMPARE(resumed.status, status);
    QStringList cookies;
    for (const QNetworkCookie& c : jar->cookiesForUrl(service_.baseUrl()))
        cookies << QString::fromUtf8(c.name() + "=" + c.value());
    if (status == 200) {
        // The very answer of a login: same body, same cookies.
        QCOMPARE(resumed.body, login.body);
        QCOMPARE(resumed.contentType, login.contentType);
        // Sorting makes cookie order irrelevant; exactly the token and userid=10002 cookies must
        // be set.
        cookies.sort();
        QCOMPARE(cookies, QStringList({"token=" + token, "userid=10002"}));
        QCOMPARE(fetch_->get(url(false, "/api/me")).status, 200);
    } else {
        // A refused resume sets no cookies, so /api/me stays at 401; the joined cookie names are
        // the failure message.
        QVERIFY2(cookies.isEmpty(), qPrintable(cookies.join(' ')));
        QVERIFY(QJsonDocument::fromJson(resumed.body).object().contains("error"));
        QCOMPARE(fetch_->get(url(false, "/api/me")).status, 401);
    }
    fetch_->manager().setCookieJar(new QNetworkCookieJar);
}

void TestServiceEndpoints::updateCheck_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("update");
    QTest::newRow("older, https") << true << QByteArray("OrlinUserAgent") << QByteArray("3.4.0")
                                  << true;
    QTest::newRow("older, plain http")
        << false << QByteArray("OrlinUserAgent") << QByteArray("3.4.0") << true;
    QTest::newRow("older, User-Agent only")
        << true << QByteArray("User-Agent") << QByteArray("3.4.0") << true;
    // The service offers 3.5.0, and 3.10.0 counts as newer: versions are compared part by part as
    // numbers, not as text, where "3.10.0" would sort before "3.5.0".
    QTest::newRow("same") << true << QByteArray("OrlinUserAgent") << QByteArray("3.5.0") << false;
    QTest::newRow("newer") << false << QByteArray("OrlinUserAgent") << QByteArray("3.10.0")
                           << false;
}

void TestServiceEndpoints::updateCheck()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, version);
    QFETCH(bool, update);
    const Fetched f =
        fetch_->get(url(tls, "/api/v2/appsupport/CheckVersion"), {{header, agentFor(version)}});
    QCOMPARE(f.status, 200);
    QVERIFY(f.contentType.contains("application/json"));
    if (!update) {
        // With no update, the body is a bare JSON string, not an object.
        QCOMPARE(f.body, QStringLiteral("\"暂无更新\"").toUtf8());
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(f.body).object();
    QCOMPARE(o.value("version").toString(), QStringLiteral("3.5.0"));
    QVERIFY(!o.value("publish_date").toString().isEmpty());
    QVERIFY(!o.value("info").toString().isEmpty());
    // The installer is offered over TLS whichever port was asked.
    QVERIFY(o.value("url").toString().startsWith(service_.tlsBaseUrl().toString() + "/"));
}

void TestServiceEndpoints::installerDownload()
{
    const Headers agent{{"OrlinUserAgent", agentFor("3.4.0")}};
    const QUrl check = url(true, "/api/v2/appsupport/CheckVersion");
    // The installer address comes from the update answer and is fetched without any signature.
    const QString script =
        QJsonDocument::fromJson(fetch_->get(check, agent).body).object().value("url").toString();
    const Fetched s = fetch_->get(QUrl(script));
    QCOMPARE(s.status, 200);
    QVERIFY(s.body.startsWith("#!/bin/sh"));

    // Benchmarks ask for a big installer; it is generated on the fly.
    QVERIFY(service_.setUpdate(QStringLiteral("4.0.0"), 3000001));
    // The check now offers 4.0.0, and its url serves a 3000001-byte blob whose Content-Length
    // matches the bytes received.
    const QJsonObject o = QJsonDocument::fromJson(fetch_->get(check, agent).body).object();
    QCOMPARE(o.value("version").toString(), QStringLiteral("4.0.0"));
    const Fetched blob = fetch_->get(QUrl(o.value("url").toString()));
    QCOMPARE(blob.status, 200);
    QCOMPARE(blob.contentLength, qint64(3000001));
    QCOMPARE(blob.body.size(), 3000001);
    // Hostile answers for the client's tests: any address, endless notes.
    QVERIFY(service_.setUpdateAnswer(QStringLiteral("file:///etc/passwd"), 70000));
    // The service repeats whatever address it was given and fills info with 70000 'x' characters.
    const QJsonObject hostile = QJsonDocument::fromJson(fetch_->get(check, agent).body).object();
    QCOMPARE(hostile.value("url").toString(), QStringLiteral("file:///etc/passwd"));
    QCOMPARE(hostile.value("info").toString(), QString(70000, QLatin1Char('x')));
    // No update once the client is as new as the service.
    QVERIFY(service_.setUpdate(QStringLiteral("3.4.0")));
    // With the service at 3.4.0, a 3.4.0 client is told there is nothing new; a check with no
    // agent header answers 400.
    QCOMPARE(fetch_->get(check, agent).body, QStringLiteral("\"暂无更新\"").toUtf8());
    QCOMPARE(fetch_->get(check).status, 400); // no agent at all
}

void TestServiceEndpoints::catalogueAndCors()
{
    // The null Origin must be echoed back in Access-Control-Allow-Origin.
    const Fetched list = fetch_->get(url(false, "/api/catalogue/channels"), {{"Origin", "null"}});
    QCOMPARE(list.status, 200);
    QCOMPARE(list.header("Access-Control-Allow-Origin"), QByteArray("null"));
    const QJsonArray channels =
        QJsonDocument::fromJson(list.body).object().value("channels").toArray();
    QVERIFY(channels.size() >= 3);
    int articles = 0;
    bool video = false;
    for (const QJsonValue& c : channels) {
        const QString id = c.toObject().value("id").toString();
        // Each channel's list, read over TLS, must hold as many articles as its article_count
        // says.
        const Fetched one = fetch_->get(url(true, "/api/catalogue/channels/" + id));
        QCOMPARE(one.status, 200);
        const QJsonArray items =
            QJsonDocument::fromJson(one.body).object().value("articles").toArray();
        QCOMPARE(items.size(), c.toObject().value("article_count").toInt());
        for (const QJsonValue& a : items) {
            const QJsonObject o = a.toObject();
            QVERIFY(!o.value("uuid").toString().isEmpty());
            QVERIFY(!o.value("title").toString().isEmpty());
            QVERIFY(!o.value("image_url_thumbnail").toString().isEmpty());
            video = video || o.value("media_type").toString() == QLatin1String("video");
            // Every video article reports play_media_type "4".
            if (o.value("media_type").toString() == QLatin1String("video"))
                QCOMPARE(o.value("play_media_type").toString(), QStringLiteral("4"));
            ++articles;
        }
    }
    QVERIFY(articles >= 10);
    QVERIFY(video);
    QCOMPARE(fetch_->get(url(false, "/api/catalogue/channels/none")).status, 404);

    // A CORS preflight for a signed endpoint must answer 204 with Authorization among the allowed
    // headers, and it needs no signature.
    const Fetched pre = fetch_->send(
        "OPTIONS", url(false, "/api/v4/hark/sentence/art-matin"),
        {{"Origin", "null"}, {"Access-Control-Request-Headers", "authorization"}}, 10000);
    QCOMPARE(pre.status, 204);
    QVERIFY(pre.header("Access-Control-Allow-Headers").contains("Authorization"));
}

QTEST_GUILESS_MAIN(TestServiceEndpoints)
#include "tst_service_endpoints.moc"
