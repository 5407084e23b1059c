// HttpManager against the reference service over real sockets: the update
// check and its time limit, one redirect step, and whole-file downloads.
#include "content/HttpManager.h"
#include "content/RequestSigning.h"

#include "ReferenceService.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <functional>

using hark::test::ReferenceService;
using hark::test::waitUntil;

namespace {

struct Result
{
    int calls = 0;
    bool ok = false;
    QString text;
};

// A (success, text) callback that counts its calls into r.
std::function<void(bool, const QString&)> recordInto(Result& r)
{
    return [&r](bool ok, const QString& text) {
        ++r.calls;
        r.ok = ok;
        r.text = text;
    };
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The service's blob bytes: byte i is (i * 131 + 7) & 0xFF within each 64 KiB.
bool looksLikeBlob(const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); i += 4099) {
        if (uchar(bytes[i]) != (((i % 65536) * 131 + 7) & 0xFF))
            return false;
    }
    return true;
}

// ReferenceService::setFault reads its values as already-encoded query text;
// a literal "%" must reach the service as "%25".
QString escapedForHelper(QString value)
{
    return value.replace(QLatin1Char('%'), QStringLiteral("%25"));
}

// An HTTPS listener that answers every request with the same 200 body, for
// answers the reference service never gives.
class CannedTlsServer : public QTcpServer
{
public:
    CannedTlsServer(const QString& tlsDir, const QByteArray& body)
        : m_cert(QSslCertificate::fromPath(tlsDir + "/cert.pem").value(0))
    {
        QFile keyFile(tlsDir + "/key.pem");
        if (keyFile.open(QIODevice::ReadOnly))
            m_key = QSslKey(&keyFile, QSsl::Ec); // the service's key is P-256
        m_response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    bool ready() const { return !m_cert.isNull() && !m_key.isNull(); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(fd);
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (request->contains("\r\n\r\n")) {
                socket->write(m_response);
                socket->disconnectFromHost();
            }
        });
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
    QByteArray m_response;
};

} // namespace

class TestHttpManager : public QObject
{
    Q_OBJECT
    ReferenceService m_service;
    QString m_dir;

    QString blobUrl(qint64 size) const
    {
        return m_service.baseUrl().toString() + "/files/blob?size=" + QString::number(size);
    }

    QString tlsBlobUrl(qint64 size) const
    {
        return m_service.tlsBaseUrl().toString() + "/files/blob?size=" + QString::number(size);
    }

    Result download(const QString& url, const QString& savePath,
                    const std::function<void(qint64, qint64)>& onProgress = {},
                    HttpManager::Transport transport = HttpManager::Transport::HttpOrHttps)
    {
        Result r;
        HttpManager::instance()->downloadFile(
            url, savePath,
            [&](long long received, long long total) {
                if (onProgress)
                    onProgress(received, total);
            },
            recordInto(r), transport);
        waitUntil([&] { return r.calls > 0; }, 30000);
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_service.exportEnvironment();
        m_dir = hark::test::tempDir();
    }
    void init() { QVERIFY(m_service.resetFaults()); }
    void cleanup() { HttpManager::instance()->setIdleTimeLimit(30000); }

    // An answer within the limit is reported once; the limit then only
    // releases the reply (replies are the manager's children until then).
    void checkUpdateSuccessReportsOnce()
    {
        QVERIFY(m_service.setUpdate("3.5.0"));
        QNetworkAccessManager* manager = HttpManager::instance()->networkManager();
        QVERIFY(waitUntil([&] { return manager->findChildren<QNetworkReply*>().isEmpty(); }));
        Result r;
        HttpManager::instance()->checkUpdate(recordInto(r));
        QVERIFY(waitUntil([&] { return r.calls > 0; }));
        QVERIFY(r.ok);
        QVERIFY(
            waitUntil([&] { return manager->findChildren<QNetworkReply*>().isEmpty(); }, 15000));
        QCOMPARE(r.calls, 1);
    }

    void checkUpdateAnswers_data()
    {
        QTest::addColumn<QString>("serviceVersion");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<bool>("trustServiceCa");
        QTest::addColumn<bool>("expectUpdate");
        QTest::newRow("newer-version") << "3.5.0" << 0 << true << true;
        QTest::newRow("no-update-text") << "3.4.0" << 0 << true << false;
        QTest::newRow("status-500") << "3.5.0" << 500 << true << false;
        // Peer verification is on: an untrusted certificate is a failed check.
        QTest::newRow("untrusted-certificate") << "3.5.0" << 0 << false << false;
    }
    void checkUpdateAnswers()
    {
        QFETCH(QString, serviceVersion);
        QFETCH(int, faultStatus);
        QFETCH(bool, trustServiceCa);
        QFETCH(bool, expectUpdate);
        QVERIFY(m_service.setUpdate(serviceVersion));
        if (faultStatus)
            QVERIFY(m_service.setFault("/api/v2/appsupport/CheckVersion", "status",
                                       {{"code", faultStatus}}));
        if (!trustServiceCa) {
            qputenv("HARK_EXTRA_CA", "");
            // A kept-alive connection was verified earlier; start afresh.
            HttpManager::instance()->networkManager()->clearConnectionCache();
        }
        m_service.requests(true);

        Result r;
        HttpManager::instance()->checkUpdate(recordInto(r));
        QVERIFY(waitUntil([&] { return r.calls > 0; }));
        m_service.exportEnvironment();
        HttpManager::instance()->networkManager()->clearConnectionCache();
        QCOMPARE(r.ok, expectUpdate);
        if (expectUpdate) {
            const QJsonObject o = QJsonDocument::fromJson(r.text.toUtf8()).object();
            QCOMPARE(o.value("version").toString(), QStringLiteral("3.5.0"));
            QVERIFY(o.value("url").toString().startsWith("https://"));
        } else {
            QCOMPARE(r.text, QString());
        }
        QTest::qWait(50);
        QCOMPARE(r.calls, 1);

        if (trustServiceCa) {
            // The agent headers and nothing of the pages' signing.
            const QJsonArray seen = m_service.requests();
            QCOMPARE(seen.size(), 1);
            const QJsonObject req = seen.first().toObject();
            QCOMPARE(req.value("scheme").toString(), QStringLiteral("https"));
            QCOMPARE(req.value("user_agent").toString().toLatin1(),
                     hark::signing::buildAgentString());
            QCOMPARE(req.value("orlin_user_agent").toString().toLatin1(),
                     hark::signing::buildAgentString());
            QCOMPARE(req.value("authorization").toString(), QString());
            QCOMPARE(req.value("cookie").toString(), QString());
        }
    }

    // Only the six-character JSON string means "no update"; any other 200
    // body is handed on as the update's description.
    void checkUpdateNoUpdateTextIsExact_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expectUpdate");
        QTest::newRow("exact") << QString("\"暂无更新\"").toUtf8() << false;
        QTest::newRow("trailing-newline") << QString("\"暂无更新\"\n").toUtf8() << true;
        QTest::newRow("unquoted") << QString("暂无更新").toUtf8() << true;
    }
    void checkUpdateNoUpdateTextIsExact()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, expectUpdate);
        CannedTlsServer server(m_service.contentDir() + "/tls", body);
        QVERIFY(server.ready());
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qputenv("HARK_API_TLS_HOST", "127.0.0.1:" + QByteArray::number(server.serverPort()));

        Result r;
        HttpManager::instance()->checkUpdate(recordInto(r));
        QVERIFY(waitUntil([&] { return r.calls > 0; }));
        m_service.exportEnvironment();
        QCOMPARE(r.ok, expectUpdate);
        QCOMPARE(r.text, expectUpdate ? QString::fromUtf8(body) : QString());
    }

    // A service that answers after the 5 s limit: aborted, reported once.
    void checkUpdateTimeLimit()
    {
        QVERIFY(m_service.setUpdate("3.5.0"));
        QVERIFY(m_service.setFault("/api/v2/appsupport/CheckVersion", "delay", {{"ms", 6000}}));
        Result r;
        QElapsedTimer timer;
        timer.start();
        HttpManager::instance()->checkUpdate(recordInto(r));
        QVERIFY(waitUntil([&] { return r.calls > 0; }, 15000));
        // Reported by the time limit, not by an early error; a coarse timer
        // may fire up to 5% early.
        QVERIFY2(timer.elapsed() >= 4500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(r.ok, false);
        QCOMPARE(r.text, QString());
        // Past the moment the delayed answer would have come.
        QTest::qWait(1500);
        QCOMPARE(r.calls, 1);
    }

    // The answer is read only up to a bound: notes that fit are handed on,
    // a longer answer (announced or streamed) is refused before it is held.
    void checkUpdateAnswerIsBounded_data()
    {
        QTest::addColumn<qint64>("infoSize");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("expectUpdate");
        QTest::newRow("300k-notes") << qint64(300000) << false << true;
        QTest::newRow("50M-notes") << qint64(50000000) << false << false;
        QTest::newRow("2M-notes-without-length") << qint64(2000000) << true << false;
    }
    void checkUpdateAnswerIsBounded()
    {
        QFETCH(qint64, infoSize);
        QFETCH(bool, streamed);
        QFETCH(bool, expectUpdate);
        QVERIFY(m_service.setUpdate("3.5.0"));
        QVERIFY(m_service.setUpdateAnswer(QString(), infoSize));
        if (streamed)
            QVERIFY(m_service.setFault("/api/v2/appsupport/CheckVersion", "no-length"));
        Result r;
        HttpManager::instance()->checkUpdate(recordInto(r));
        QVERIFY(waitUntil([&] { return r.calls > 0; }, 15000));
        QCOMPARE(r.ok, expectUpdate);
        if (expectUpdate)
            QCOMPARE(
                QJsonDocument::fromJson(r.text.toUtf8()).object().value("info").toString().size(),
                int(infoSize));
        else
            QCOMPARE(r.text, QString());
        QTest::qWait(50);
        QCOMPARE(r.calls, 1);
    }

    void resolveRedirectOneStep_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followed");
        QTest::newRow("301") << 301 << true;
        QTest::newRow("302") << 302 << true;
        QTest::newRow("303") << 303 << false;
        QTest::newRow("307") << 307 << false;
        QTest::newRow("200") << 200 << false;
    }
    void resolveRedirectOneStep()
    {
        QFETCH(int, status);
        QFETCH(bool, followed);
        const QString location =
            m_service.baseUrl().toString() + "/media/a.mp3?key=x%2Fy%3D1&v=%2F%3D%3d%2f%20";
        if (status != 200)
            QVERIFY(
                m_service.setFault("/files/blob", "status",
                                   {{"code", status}, {"location", escapedForHelper(location)}}));
        const QString url = blobUrl(10);
        Result r;
        HttpManager::instance()->resolveRedirect(url, [&r](bool ok, const QString& target) {
            ++r.calls;
            r.ok = ok;
            r.text = target;
        });
        QVERIFY(waitUntil([&] { return r.calls > 0; }));
        QCOMPARE(r.ok, followed);
        if (followed) {
            // Upper-case %2F and %3D become lower case; other escapes stay.
            QCOMPARE(r.text, m_service.baseUrl().toString() +
                                 "/media/a.mp3?key=x%2fy%3d1&v=%2f%3d%3d%2f%20");
        } else {
            QCOMPARE(r.text, url);
        }
        const QJsonArray seen = m_service.requests();
        QCOMPARE(seen.last().toObject().value("method").toString(), QStringLiteral("HEAD"));
    }

    // The earlier file stays whole until the new one is complete.
    void downloadReplacesOnlyAtTheEnd()
    {
        const QString save = m_dir + "/replace.bin";
        writeFile(save, "earlier");
        const qint64 size = 3 * 1024 * 1024 + 17;
        int midTransfer = 0;
        int wrongDuringTransfer = 0;
        const Result r = download(blobUrl(size), save, [&](qint64 received, qint64 total) {
            // Any report comes before the transfer's end is handled.
            Q_UNUSED(total)
            if (received > 0) {
                ++midTransfer;
                if (readAll(save) != "earlier" || !QFile::exists(save + ".tmp"))
                    ++wrongDuringTransfer;
            }
        });
        QCOMPARE(r.calls, 1);
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(r.text, save);
        QVERIFY(midTransfer > 0);
        QCOMPARE(wrongDuringTransfer, 0);
        const QByteArray got = readAll(save);
        QCOMPARE(qint64(got.size()), size);
        QVERIFY(looksLikeBlob(got));
        QVERIFY(!QFile::exists(save + ".tmp"));
    }

    // One redirect is resolved before the transfer.
    void downloadFollowsOneRedirect()
    {
        QVERIFY(m_service.setFault("/files/blob", "redirect-chain", {{"hops", 1}}));
        const QString save = m_dir + "/redirected.bin";
        const Result r = download(blobUrl(4096), save);
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(readAll(save).size(), 4096);
    }

    void downloadFailuresKeepTheEarlierFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("params");
        QTest::newRow("dropped-mid-body") << "drop" << QVariantMap{{"after", 200000}};
        QTest::newRow("status-404") << "status" << QVariantMap{{"code", 404}};
        QTest::newRow("status-500") << "status" << QVariantMap{{"code", 500}};
        // Only the whole file counts: a piece of it, or nothing, is no file.
        QTest::newRow("partial-206") << "partial" << QVariantMap{{"after", 100000}};
        QTest::newRow("empty-204") << "status" << QVariantMap{{"code", 204}};
        // Compressed bodies cut short: Qt inflates what came and ends without
        // an error, so only the bytes on the wire can tell.
        QTest::newRow("gzip-cut") << "encoded"
                                  << QVariantMap{{"encoding", "gzip"}, {"after", 1000}};
        QTest::newRow("deflate-cut")
            << "encoded" << QVariantMap{{"encoding", "deflate"}, {"after", 1000}};
        // Identity was asked for: compressed bytes are not the file.
        QTest::newRow("gzip-unasked") << "encoded" << QVariantMap{{"encoding", "gzip"}};
    }
    void downloadFailuresKeepTheEarlierFile()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, params);
        QVERIFY(m_service.setFault("/files/blob", kind, params));
        const QString save = m_dir + "/failing.bin";
        writeFile(save, "earlier");
        const Result r = download(blobUrl(2 * 1024 * 1024), save);
        QCOMPARE(r.calls, 1);
        QVERIFY(!r.ok);
        QVERIFY(!r.text.isEmpty());
        QCOMPARE(readAll(save), QByteArray("earlier"));
        QVERIFY(!QFile::exists(save + ".tmp"));
    }

    // A server that stops sending, before the headers or mid-body, fails the
    // download at the idle limit (shortened here from its 30 s); the HEAD
    // look-up before it is bounded by the same limit.
    void downloadWithNothingArrivingFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantMap>("params");
        QTest::newRow("silent-server") << "delay" << QVariantMap{{"ms", 20000}};
        QTest::newRow("stalled-mid-body")
            << "stall" << QVariantMap{{"after", 300000}, {"ms", 20000}};
    }
    void downloadWithNothingArrivingFails()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantMap, params);
        QCOMPARE(HttpManager::instance()->idleTimeLimit(), 30000);
        HttpManager::instance()->setIdleTimeLimit(800);
        QVERIFY(m_service.setFault("/files/blob", kind, params));
        const QString save = m_dir + "/stalled.bin";
        writeFile(save, "earlier");
        const Result r = download(blobUrl(2 * 1024 * 1024), save);
        QCOMPARE(r.calls, 1);
        QVERIFY(!r.ok);
        // Ended by the limit, not by the server giving up 20 s later.
        QVERIFY2(r.text.startsWith("Nothing received for 0.8 s"), qPrintable(r.text));
        QCOMPARE(readAll(save), QByteArray("earlier"));
        QVERIFY(!QFile::exists(save + ".tmp"));
    }

    // Where a download may fetch from. The installer (https only) comes over
    // verified TLS all the way; no download reads file: or data: addresses,
    // neither given nor reached by its redirect.
    void downloadAddressRules_data()
    {
        QTest::addColumn<QString>("address"); // {http}, {https}, {secret} are filled in
        QTest::addColumn<QString>("redirectTo");
        QTest::addColumn<bool>("httpsOnly");
        QTest::addColumn<bool>("trustServiceCa");
        QTest::addColumn<bool>("expectOk");
        const QString blob = "/files/blob?size=5000";
        QTest::newRow("https") << "{https}" + blob << "" << true << true << true;
        QTest::newRow("https-redirect-to-https")
            << "{https}" + blob << "{https}" + blob << true << true << true;
        QTest::newRow("plain-http") << "{http}" + blob << "" << true << true << false;
        QTest::newRow("file") << "file://{secret}"
                              << "" << true << true << false;
        QTest::newRow("data") << "data:application/octet-stream;base64,IyEvYmluL3NoCg=="
                              << "" << true << true << false;
        QTest::newRow("https-redirect-to-http")
            << "{https}" + blob << "{http}" + blob << true << true << false;
        QTest::newRow("https-redirect-to-file")
            << "{https}" + blob << "file://{secret}" << true << true << false;
        QTest::newRow("https-untrusted-certificate")
            << "{https}" + blob << "" << true << false << false;
        QTest::newRow("any-download-http") << "{http}" + blob << "" << false << true << true;
        QTest::newRow("any-download-file") << "file://{secret}"
                                           << "" << false << true << false;
        QTest::newRow("any-download-redirect-to-file")
            << "{http}" + blob << "file://{secret}" << false << true << false;
    }
    void downloadAddressRules()
    {
        QFETCH(QString, address);
        QFETCH(QString, redirectTo);
        QFETCH(bool, httpsOnly);
        QFETCH(bool, trustServiceCa);
        QFETCH(bool, expectOk);
        const QString secret = m_dir + "/secret.txt";
        writeFile(secret, "local secret");
        auto fill = [&](QString text) {
            return text.replace("{http}", m_service.baseUrl().toString())
                .replace("{https}", m_service.tlsBaseUrl().toString())
                .replace("{secret}", secret);
        };
        if (!redirectTo.isEmpty())
            QVERIFY(m_service.setFault(
                "/files/blob", "status",
                {{"code", 302}, {"location", escapedForHelper(fill(redirectTo))}, {"times", 1}}));
        if (!trustServiceCa)
            qputenv("HARK_EXTRA_CA", "");
        HttpManager::instance()->networkManager()->clearConnectionCache();
        m_service.requests(true);

        const QString save = m_dir + "/fetched.bin";
        writeFile(save, "earlier");
        const Result r = download(fill(address), save, {},
                                  httpsOnly ? HttpManager::Transport::HttpsOnly
                                            : HttpManager::Transport::HttpOrHttps);
        m_service.exportEnvironment();
        HttpManager::instance()->networkManager()->clearConnectionCache();
        QCOMPARE(r.calls, 1);
        QCOMPARE(r.ok, expectOk);
        QVERIFY(!QFile::exists(save + ".tmp"));
        if (expectOk) {
            QCOMPARE(readAll(save).size(), 5000);
            return;
        }
        QVERIFY(!r.text.isEmpty());
        QCOMPARE(readAll(save), QByteArray("earlier"));
        // A refused target is never asked for: only the HEAD of a redirect
        // (or a handshake that failed) reached the service.
        for (const QJsonValue& seen : m_service.requests())
            QVERIFY2(seen.toObject().value("method").toString() == "HEAD",
                     qPrintable(seen.toObject().value("target").toString()));
    }

    void downloadCannotWrite()
    {
        const Result r = download(blobUrl(10), m_dir + "/no/such/folder/file.bin");
        QCOMPARE(r.calls, 1);
        QVERIFY(!r.ok);
        QCOMPARE(r.text, QStringLiteral("Cannot Write File"));
    }

    // Cancel mid-transfer: no report, no .tmp, the earlier file untouched.
    void cancelKeepsTheEarlierFile()
    {
        const QString save = m_dir + "/cancel.bin";
        writeFile(save, "earlier");
        Result r;
        bool cancelled = false;
        int reportsAfterCancel = 0;
        HttpManager::instance()->downloadFile(
            blobUrl(64 * 1024 * 1024), save,
            [&](long long received, long long) {
                if (cancelled) {
                    ++reportsAfterCancel;
                } else if (received > 0) {
                    cancelled = true;
                    HttpManager::instance()->cancelDownload();
                }
            },
            [&r](bool ok, const QString& text) {
                ++r.calls;
                r.ok = ok;
                r.text = text;
            });
        QVERIFY(waitUntil([&] { return cancelled; }));
        QVERIFY(!QFile::exists(save + ".tmp")); // at once
        QTest::qWait(300);
        QCOMPARE(r.calls, 0);
        QCOMPARE(reportsAfterCancel, 0);
        QVERIFY(!QFile::exists(save + ".tmp"));
        QCOMPARE(readAll(save), QByteArray("earlier"));
        // The manager is free for the next download.
        const Result next = download(blobUrl(1000), save);
        QVERIFY2(next.ok, qPrintable(next.text));
        QCOMPARE(readAll(save).size(), 1000);
    }
};

QTEST_GUILESS_MAIN(TestHttpManager)
#include "tst_httpmanager.moc"
