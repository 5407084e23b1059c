// The service's signature check: HMAC-SHA1, base64, the token layout, the
// Authorization and signed media address checks, fault and version parsing.
#include "Faults.h"
#include "Service.h"
#include "Signing.h"

#include <QTest>

using namespace hark::service;

namespace {

// The signing API takes std::string. toStdString copies by size, so embedded zero bytes, as in the
// binary base64 sample, are kept.
std::string bytes(const QByteArray& b)
{
    return b.toStdString();
}

// Lower-case hex form, so digests compare directly with the hex strings in the data rows.
QByteArray hexOf(const std::string& s)
{
    return QByteArray::fromStdString(s).toHex();
}

// A fixed clock in seconds, used throughout as the signing and verifying time so stamps and tokens
// are reproducible.
const std::int64_t kNow = 1700000000;

} // namespace

class TestServiceSigning : public QObject
{
    Q_OBJECT
private slots:
    void hmacMatchesRfc2202_data();
    void hmacMatchesRfc2202();
    void base64RoundTripsAndRejectsJunk();
    void authorizationMatchesHandComputedValue();
    void verifyAuthorization_data();
    void verifyAuthorization();
    void verifyMediaToken_data();
    void verifyMediaToken();
    void faultParsing_data();
    void faultParsing();
    void versionComparison();
};

void TestServiceSigning::hmacMatchesRfc2202_data()
{
    // Each row pairs a key and data with the expected SHA-1 digest as hex.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digest");
    // Row 4's key is the bytes 1 to 25 in order.
    QByteArray key4;
    for (char c = 1; c <= 25; ++c)
        key4 += c;
    QTest::newRow("1") << QByteArray(20, 0x0b) << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << QByteArray(20, char(0xaa)) << QByteArray(50, char(0xdd))
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << key4 << QByteArray(50, char(0xcd))
                       << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << QByteArray(20, 0x0c) << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    // An 80-byte key is longer than SHA-1's 64-byte block, so the key must be hashed first. Row 7
    // also spans more than one data block.
    QTest::newRow("6 key longer than a block")
        << QByteArray(80, char(0xaa))
        << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7 key and data longer than a block")
        << QByteArray(80, char(0xaa))
        << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
        << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

void TestServiceSigning::hmacMatchesRfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, digest);
    QCOMPARE(hexOf(hmacSha1(bytes(key), bytes(data))), digest);
}

void TestServiceSigning::base64RoundTripsAndRejectsJunk()
{
    // Lengths 0 to 3 cover no input, two padding characters, one, and none. The binary sample
    // gives its length of 10 explicitly, so the leading zero byte does not end it.
    for (const QByteArray& sample : {QByteArray(), QByteArray("a"), QByteArray("ab"),
                                     QByteArray("abc"), QByteArray("\x00\xff\x10 binary", 10)}) {
        const std::string enc = base64Encode(bytes(sample));
        // Each encoding must equal Qt's standard base64, and decoding must give back the original
        // bytes.
        QCOMPARE(QByteArray::fromStdString(enc), sample.toBase64());
        const auto dec = base64Decode(enc);
        QVERIFY(dec.has_value());
        QCOMPARE(QByteArray::fromStdString(*dec), sample);
    }
    QVERIFY(!base64Decode("abc").has_value());  // length not a multiple of 4
    QVERIFY(!base64Decode("ab=c").has_value()); // padding inside
    QVERIFY(!base64Decode("a b=").has_value()); // not in the alphabet
    // Padding followed by more characters is refused, even though the length is a multiple of 4.
    QVERIFY(!base64Decode("YQ==YQ==").has_value());
}

void TestServiceSigning::authorizationMatchesHandComputedValue()
{
    // Worked out by hand (Python's hmac/base64) for a clock of 1700000000 s,
    // no login, and the URL http://127.0.0.1:8080/api/v4/hark/sentence/art-matin.
    QCOMPARE(QByteArray::fromStdString(makeStamp(kNow)), QByteArray("MTcxOTgyMDcxMQ=="));
    QCOMPARE(QByteArray::fromStdString(urlSign(":8080/api/v4/hark/sentence/art-matin")),
             QByteArray("AVp7Q/fD5C9imJT/yI1g6axwVmU="));
    // The header is "KWR " followed by base64 of a JSON token. Its members t, token, urlsign and
    // userid appear in that order in the hand-built rows below.
    const std::string expected =
        "KWR eyJ0IjoiTVRjeE9UZ3lNRGN4TVE9PSIsInRva2VuIjoiIiwidXJsc2lnbiI6IkFWcDdRL2ZENUM5aW1KVC9"
        "5STFnNmF4d1ZtVT0iLCJ1c2VyaWQiOiIifQ==";
    QCOMPARE(
        QByteArray::fromStdString(makeAuthorization(":8080/api/v4/hark/sentence/art-matin", kNow)),
        QByteArray::fromStdString(expected));
    // Checked 30 s after stamping, within a 600 s window, with the host given including its port.
    const Verdict v = hark::service::verifyAuthorization(
        expected, "127.0.0.1:8080", "/api/v4/hark/sentence/art-matin", kNow + 30, 600);
    QVERIFY2(v.ok, v.reason.c_str());
}

void TestServiceSigning::verifyAuthorization_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("ok");

    // The target carries a query, so the query is covered by the signature.
    const QByteArray target = "/api/v4/hark/archive/art-train?type=0";
    // The token is signed with login "tok" and user "42". The passing rows show the verifier
    // accepts them.
    auto auth = [](const std::string& message, std::int64_t when) {
        return QByteArray::fromStdString(makeAuthorization(message, when, "tok", "42"));
    };
    // When the Host header has a port, the message must start with ":9000". With no port, as for
    // localhost, only the path is signed.
    QTest::newRow("port kept in front of the path")
        << auth(":9000" + bytes(target), kNow) << QByteArray("127.0.0.1:9000") << target << true;
    QTest::newRow("default port: path only")
        << auth(bytes(target), kNow) << QByteArray("localhost") << target << true;
    QTest::newRow("signed without the port")
        << auth(bytes(target), kNow) << QByteArray("127.0.0.1:9000") << target << false;
    QTest::newRow("other query") << auth(":9000" + bytes(target), kNow)
                                 << QByteArray("127.0.0.1:9000")
                                 << QByteArray("/api/v4/hark/archive/art-train?type=1") << false;
    // A signature over the decoded path "a b" must match the percent-encoded target "a%20b".
    QTest::newRow("decoded form accepted")
        << auth(":9000/api/v4/hark/sentence/a b", kNow) << QByteArray("127.0.0.1:9000")
        << QByteArray("/api/v4/hark/sentence/a%20b") << true;
    // 601 s in either direction is just past the 600 s limit that verifyAuthorization is given.
    QTest::newRow("stamp too old") << auth(":9000" + bytes(target), kNow - 601)
                                   << QByteArray("127.0.0.1:9000") << target << false;
    QTest::newRow("stamp from the future") << auth(":9000" + bytes(target), kNow + 601)
                                           << QByteArray("127.0.0.1:9000") << target << false;
    QTest::newRow("missing") << QByteArray() << QByteArray("127.0.0.1:9000") << target << false;
    // mid(4) strips "KWR ", leaving the bare base64.
    QTest::newRow("no KWR prefix") << auth(":9000" + bytes(target), kNow).mid(4)
                                   << QByteArray("127.0.0.1:9000") << target << false;
    // The hand-built tokens reuse a valid stamp and signature, so only the JSON layout differs.
    // Reordered members or added spaces must be refused.
    const std::string sign = urlSign(":9000" + bytes(target));
    const std::string stamp = makeStamp(kNow);
    auto wrapJson = [](const std::string& json) {
        return "KWR " + QByteArray::fromStdString(json).toBase64();
    };
    QTest::newRow("members out of order")
        << wrapJson("{\"token\":\"\",\"t\":\"" + stamp + "\",\"urlsign\":\"" + sign +
                    "\",\"userid\":\"\"}")
        << QByteArray("127.0.0.1:9000") << target << false;
    QTest::newRow("white space in the JSON")
        << wrapJson("{\"t\": \"" + stamp + "\",\"token\":\"\",\"urlsign\":\"" + sign +
                    "\",\"userid\":\"\"}")
        << QByteArray("127.0.0.1:9000") << target << false;
    // The stamp is valid base64, but its content is not all digits, so it is refused even though
    // the layout is correct.
    QTest::newRow("stamp not a number")
        << wrapJson("{\"t\":\"" + base64Encode("17x") + "\",\"token\":\"\",\"urlsign\":\"" + sign +
                    "\",\"userid\":\"\"}")
        << QByteArray("127.0.0.1:9000") << target << false;
}

void TestServiceSigning::verifyAuthorization()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, target);
    QFETCH(bool, ok);
    const Verdict v = hark::service::verifyAuthorization(bytes(authorization), bytes(host),
                                                         bytes(target), kNow, 600);
    QVERIFY2(v.ok == ok, v.reason.c_str());
    // Every refused row must also explain itself with a non-empty reason.
    if (!ok)
        QVERIFY(!v.reason.empty());
}

void TestServiceSigning::verifyMediaToken_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("ok");
    // Built as the client does: the signature covers path + "?agent=" + agent,
    // the token has an empty login token and a single-space user id.
    const std::string path =
        "/api/v3/media/mp3/art-matin?agent=/brisko_hark_fr_desktop/3.4.0/127.0.0.1/";
    // The member order and the single-space userid follow the layout described above.
    const std::string json = "{\"t\":\"" + makeStamp(kNow) + "\",\"token\":\"\",\"urlsign\":\"" +
                             urlSign(path) + "\",\"userid\":\" \"}";
    const QByteArray token = QByteArray::fromStdString(base64Encode(json));
    // The space after KWR is sent escaped as %20.
    const QByteArray good = QByteArray::fromStdString(path) + "&token=KWR%20" + token;
    QTest::newRow("as sent by the player") << good << true;
    // Every slash, including those in the path, and every = is escaped. Then the ?agent= and
    // &token= separators are restored, so the verifier must percent-decode both values.
    QTest::newRow("escaped slashes and padding") << QByteArray(good)
                                                        .replace("/", "%2F")
                                                        .replace("=", "%3D")
                                                        .replace("?agent%3D", "?agent=")
                                                        .replace("&token%3D", "&token=")
                                                 << true;
    // Changing the article or the agent's version changes the signed message, so the old signature
    // no longer matches.
    QTest::newRow("other article") << QByteArray(good).replace("art-matin", "art-velo") << false;
    QTest::newRow("other agent") << QByteArray(good).replace("3.4.0", "3.4.1") << false;
    QTest::newRow("no token") << QByteArray::fromStdString(path) << false;
    QTest::newRow("token without KWR")
        << QByteArray::fromStdString(path) + "&token=" + token << false;
}

void TestServiceSigning::verifyMediaToken()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, ok);
    // Verified one hour after stamping, inside an 86400 s window.
    const Verdict v = hark::service::verifyMediaToken(bytes(target), kNow + 3600, 86400);
    QVERIFY2(v.ok == ok, v.reason.c_str());
}

void TestServiceSigning::faultParsing_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("ok");
    QTest::newRow("delay") << QByteArray("path=/a&kind=delay&ms=6000") << true;
    QTest::newRow("delay without ms") << QByteArray("path=/a&kind=delay") << false;
    // The percent-encoded prefix path is accepted, so parseQuery decodes values before parseFault
    // checks them.
    QTest::newRow("prefix, encoded") << QByteArray("path=%2Fapi%2F*&kind=no-length") << true;
    QTest::newRow("status") << QByteArray("path=/a&kind=status&code=404") << true;
    // 404 is accepted as a status code but 99 is not.
    QTest::newRow("status out of range") << QByteArray("path=/a&kind=status&code=99") << false;
    QTest::newRow("unknown kind") << QByteArray("path=/a&kind=explode") << false;
    QTest::newRow("relative path") << QByteArray("path=a&kind=drop") << false;
    // times=0 is refused rather than meaning "never".
    QTest::newRow("times zero") << QByteArray("path=/a&kind=drop&times=0") << false;
    QTest::newRow("ms not a number") << QByteArray("path=/a&kind=delay&ms=5s") << false;
}

void TestServiceSigning::faultParsing()
{
    QFETCH(QByteArray, query);
    QFETCH(bool, ok);
    std::string error;
    const auto fault = parseFault(parseQuery(bytes(query)), &error);
    QCOMPARE(fault.has_value(), ok);
    // A fault and an error text are mutually exclusive. The error is empty exactly when parsing
    // succeeds.
    QCOMPARE(error.empty(), ok);
}

void TestServiceSigning::versionComparison()
{
    QVERIFY(versionOlder("3.4.0", "3.5.0"));
    // Parts compare as numbers, so 9 is older than 10, unlike a text comparison.
    QVERIFY(versionOlder("3.9.9", "3.10.0"));
    // "3.4" is older than "3.4.1", while "3.5.0" is not older than "3.5". This is consistent with
    // a missing part counting as zero.
    QVERIFY(versionOlder("3.4", "3.4.1"));
    QVERIFY(!versionOlder("3.5.0", "3.5.0"));
    QVERIFY(!versionOlder("3.5.0", "3.5"));
    QVERIFY(!versionOlder("4.0.0", "3.5.0"));
    // The version is the second slash-separated field of the agent. An agent without that layout
    // gives an empty string.
    QCOMPARE(
        QByteArray::fromStdString(versionFromAgent("/brisko_hark_fr_desktop/3.4.0/fe805efec0a8/")),
        QByteArray("3.4.0"));
    QVERIFY(versionFromAgent("Mozilla/5.0").empty());
}

QTEST_GUILESS_MAIN(TestServiceSigning)
#include "tst_service_signing.moc"
