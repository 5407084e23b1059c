// The signing recipes without a network: HMAC, time stamp, agent text,
// token JSON, signed message and the signed media address.
#include "content/RequestSigning.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace hark::signing;
// Lets the QList<QHostAddress> column be stored in QTest data.
Q_DECLARE_METATYPE(QList<QHostAddress>)

class TestSigning : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function and every data row, so a clock injected by one row never
    // reaches the next.
    void cleanup() { setClock({}); }

    void hmacKnownVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digestHex");
        // RFC 2202, SHA-1 cases 1, 2, 6 and 7 (6 and 7 hash an 80-byte key first).
        QTest::newRow("rfc2202-1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                   << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
        QTest::newRow("rfc2202-2")
            << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
            << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
        QTest::newRow("rfc2202-6")
            << QByteArray(80, '\xaa')
            << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
            << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
        QTest::newRow("rfc2202-7")
            << QByteArray(80, '\xaa')
            << QByteArray(
                   "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
            << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
        // A key of exactly one block is used as it is, one byte more and it is
        // hashed first (the 64-byte case is the NIST HMAC example; the 65-byte
        // digest comes from an independent HMAC implementation).
        QByteArray k65;
        // Key bytes 0 to 64 for the 65-byte row; the 64-byte key is its first 64 bytes, exactly
        // one SHA-1 block.
        for (int i = 0; i < 65; ++i)
            k65 += char(i);
        const QByteArray k64 = k65.left(64);
        QTest::newRow("key-64") << k64 << QByteArray("Sample message for keylen=blocklen")
                                << QByteArray("5fd596ee78d5553c8ff4e72d266dfd192366da29");
        QTest::newRow("key-65") << k65 << QByteArray("Sample message for keylen=blocklen")
                                << QByteArray("71f22b25314c80adc73b44fd0ebb2ff5bbf8c5cc");
    }
    void hmacKnownVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digestHex);
        const QString sign = computeUrlSign(key, message);
        // A 20-byte SHA-1 digest takes 28 base64 characters, the last one padding; decoding it and
        // turning it into hex compares the raw digest with the vectors.
        QCOMPARE(sign.size(), 28);
        QCOMPARE(QByteArray::fromBase64(sign.toLatin1()).toHex(), digestHex);
    }

    void stampUsesInjectedClock_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("stamp");
        // Each stamp is the base64 of a decimal number derived from now; the "wraps" row shows
        // that the number is held in 32 bits, since it lands exactly on -2147483648.
        QTest::newRow("example") << qint64(1700000000) << QStringLiteral("MTcxOTgyMDcxMQ==");
        // Past 2^31 - offset the service's 32-bit number wraps negative.
        QTest::newRow("wraps") << qint64(2127662937)
                               << QString::fromLatin1(QByteArray("-2147483648").toBase64());
    }
    void stampUsesInjectedClock()
    {
        QFETCH(qint64, now);
        QFETCH(QString, stamp);
        // The lambda captures the row's time by value, so the stamp stays fixed however long the
        // test takes.
        setClock([now] { return now; });
        QCOMPARE(buildStamp(), stamp);
        // The token head is the JSON text up to and including the empty token member and its
        // trailing comma, with the same stamp placed in t.
        QCOMPARE(buildTokenHead(), QStringLiteral("{\"t\":\"%1\",\"token\":\"\",").arg(stamp));
    }

    void agentString_data()
    {
        QTest::addColumn<QList<QHostAddress>>("addresses");
        QTest::addColumn<QByteArray>("agent");
        QTest::newRow("ipv4") << QList<QHostAddress>{QHostAddress("127.0.0.1"),
                                                     QHostAddress("10.0.0.7")}
                              << QByteArray("/brisko_hark_fr_desktop/3.4.0/127.0.0.1/");
        // IPv6 text loses its colons and is cut to 12 characters: fe805efec0a8102 becomes
        // fe805efec0a8.
        QTest::newRow("ipv6-cut") << QList<QHostAddress>{QHostAddress("fe80::5efe:c0a8:102")}
                                  << QByteArray("/brisko_hark_fr_desktop/3.4.0/fe805efec0a8/");
        QTest::newRow("long-ipv4") << QList<QHostAddress>{QHostAddress("192.168.100.200")}
                                   << QByteArray("/brisko_hark_fr_desktop/3.4.0/192.168.100./");
        QTest::newRow("no-address")
            << QList<QHostAddress>{} << QByteArray("/brisko_hark_fr_desktop/3.4.0/127.0.0.1/");
    }
    void agentString()
    {
        QFETCH(QList<QHostAddress>, addresses);
        QFETCH(QByteArray, agent);
        QCOMPARE(agentStringFor(addresses), agent);
    }

    void signedMessage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("path-query") << "http://api.example/api/v4/hark/sentence/7?x=1"
                                    << QByteArray("/api/v4/hark/sentence/7?x=1");
        // Only the host is removed, so a port stays at the front of the message.
        QTest::newRow("port-kept") << "https://127.0.0.1:8443/a/b" << QByteArray(":8443/a/b");
        QTest::newRow("every-occurrence")
            << "http://h.example/r?next=http://h.example/x" << QByteArray("/r?next=/x");
        // A relative URL has no scheme or host and is signed as it stands.
        QTest::newRow("no-host") << "relative/path" << QByteArray("relative/path");
    }
    void signedMessage()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, message);
        const QUrl u(url);
        QCOMPARE(signedMessageFor(u.toString(), u.scheme(), u.host(QUrl::FullyDecoded)), message);
    }

    void tokenJsonMembersAndEscaping()
    {
        QCOMPARE(
            buildTokenJson("MQ==", "", "c2ln", ""),
            QStringLiteral("{\"t\":\"MQ==\",\"token\":\"\",\"urlsign\":\"c2ln\",\"userid\":\"\"}"));
        // A quote in a cookie stays inside its member instead of adding one.
        const QString json = buildTokenJson("MQ==", "a\",\"userid\":\"0", "s", "42");
        const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
        QCOMPARE(o.value("token").toString(), QStringLiteral("a\",\"userid\":\"0"));
        QCOMPARE(o.value("userid").toString(), QStringLiteral("42"));
        // The header value is "KWR " followed by the base64 of the JSON text.
        QCOMPARE(authorizationValue("{}"), QByteArray("KWR e30="));
    }

    void signedMediaUrlShape()
    {
        // The media address takes its host and port from HARK_API_HOST and its stamp from the
        // injected clock.
        qputenv("HARK_API_HOST", "media.test:8080");
        setClock([] { return qint64(1700000000); });
        const QString url = buildSignedMediaUrl(QStringLiteral("m42"));
        const QString agent = QString::fromLatin1(buildAgentString());
        const QString path = "/api/v3/media/mp3/m42?agent=" + agent;
        QVERIFY2(url.startsWith("http://media.test:8080" + path + "&token=KWR "), qPrintable(url));

        // 11 is the length of "&token=KWR ", so what remains is the base64 token.
        const QByteArray b64 = url.mid(url.indexOf("&token=KWR ") + 11).toLatin1();
        const QByteArray json = QByteArray::fromBase64(b64);
        // The sign covers the path together with its agent query and is keyed with kSigningSalt;
        // unlike the request header's token, the media token's userid is a single space.
        const QString sign = computeUrlSign(kSigningSalt, path.toUtf8());
        QCOMPARE(QString::fromUtf8(json),
                 QStringLiteral("{\"t\":\"MTcxOTgyMDcxMQ==\",\"token\":\"\",\"urlsign\":\"%1\","
                                "\"userid\":\" \"}")
                     .arg(sign));
        qunsetenv("HARK_API_HOST");
    }
};

QTEST_GUILESS_MAIN(TestSigning)
#include "tst_signing.moc"
