// The reference service's fault switches do what they say, over real sockets.
#include "HttpFetch.h"
#include "ReferenceService.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace hark::test;

// Each test uses one shared reference service over real HTTP and HTTPS sockets. QTest runs init()
// before every test function, so faults set by one test are cleared before the next one starts.
class TestServiceFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void delayHoldsTheAnswerBack();
    void dropClosesMidBody_data();
    void dropClosesMidBody();
    void statusReplacesTheAnswer();
    void contentTypeIsReplaced();
    void noLengthSendsChunked_data();
    void noLengthSendsChunked();
    void redirectChainHopsThenServes();
    void encodedSendsCompressedBytes_data();
    void encodedSendsCompressedBytes();
    void partialSendsThe206Piece();
    void stallHoldsTheRestBack();
    void prefixAndTimesAndReset();
    void badControlRequestsAreRefused();
    void faultFromTheCommandLine();

private:
    // The path is joined to the plain or TLS base URL as text, so a query such as ?size=2000000 or
    // ?w=200 stays part of the address's query.
    QUrl url(const QString& path, bool tls = false) const
    {
        return QUrl((tls ? service_.tlsBaseUrl() : service_.baseUrl()).toString() + path);
    }
    // Started once in initTestCase. Every test sets its faults through this object, so they all
    // share its fault table.
    ReferenceService service_;
    // Built only after start() succeeds, because it is given the running service's caPath(), which
    // the HTTPS rows depend on.
    std::unique_ptr<HttpFetch> fetch_;
    // Default target file. Tests check that its body starts with the PNG signature bytes to prove
    // the real file arrived.
    const QString picture_ = QStringLiteral("/pool/ch-culture/art-lecture-cover.png");
};

void TestServiceFaults::initTestCase()
{
    // If this check fails in initTestCase, QTest skips the remaining tests and prints the
    // service's own error text.
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    fetch_ = std::make_unique<HttpFetch>(service_.caPath());
}

void TestServiceFaults::init()
{
    // If the reset control call fails, the test stops here instead of running against faults left
    // over from an earlier test.
    QVERIFY(service_.resetFaults());
}

void TestServiceFaults::delayHoldsTheAnswerBack()
{
    QVERIFY(service_.setFault(picture_, QStringLiteral("delay"), {{"ms", 1200}}));
    QElapsedTimer timer;
    timer.start();
    const Fetched f = fetch_->get(url(picture_, true));
    // The threshold is 50 ms below the 1200 ms delay, so timer rounding cannot fail a run that
    // really was held. The elapsed time is printed on failure.
    QVERIFY2(timer.elapsed() >= 1150, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f.status, 200);
    // A delay only postpones the answer. Status and body are the same as without the fault.
    QVERIFY(f.body.startsWith("\x89PNG"));
    // Other paths are not held.
    QVERIFY(fetch_->get(url(QStringLiteral("/pool/ch-culture/channel.png"))).status == 200);
}

void TestServiceFaults::dropClosesMidBody_data()
{
    // Rows compare a file read from disk, over both schemes, with a 2000000-byte body generated on
    // the fly.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tls");
    QTest::newRow("file, http") << picture_ << false;
    QTest::newRow("file, https") << picture_ << true;
    QTest::newRow("generated stream") << QStringLiteral("/files/blob?size=2000000") << false;
}

void TestServiceFaults::dropClosesMidBody()
{
    QFETCH(QString, path);
    QFETCH(bool, tls);
    const Fetched whole = fetch_->get(url(path, tls));
    QCOMPARE(whole.status, 200);
    // Faults are keyed by path alone, so QUrl(path).path() strips ?size=2000000 from the generated
    // row. The first, unfaulted fetch gives the reference body and length.
    QVERIFY(service_.setFault(QUrl(path).path(), QStringLiteral("drop"), {{"after", 1000}}));
    const Fetched cut = fetch_->get(url(path, tls));
    // The full length was announced and fewer bytes arrived. Qt does not always
    // flag this as an error (seen here: NoError when the close comes right after
    // a streamed part), so a client must compare what arrived with the length.
    QCOMPARE(cut.contentLength, qint64(whole.body.size()));
    // The cut body must be shorter than the whole body and be its exact prefix, so drop truncates
    // without altering bytes. errorText shows what Qt reported.
    QVERIFY2(cut.body.size() < whole.body.size(), qPrintable(cut.errorText));
    QVERIFY(whole.body.startsWith(cut.body));
}

void TestServiceFaults::statusReplacesTheAnswer()
{
    // Both codes are set on the same path in turn, and the second pass expects 404. So setting a
    // new fault for a path replaces the earlier one.
    for (int code : {500, 404}) {
        QVERIFY(service_.setFault(QStringLiteral("/api/catalogue/channels"),
                                  QStringLiteral("status"), {{"code", code}}));
        const Fetched f = fetch_->get(url(QStringLiteral("/api/catalogue/channels")));
        QCOMPARE(f.status, code);
        // An error status also shows up as a Qt network error, not only in the status field.
        QVERIFY(f.error != QNetworkReply::NoError);
    }
}

void TestServiceFaults::contentTypeIsReplaced()
{
    QVERIFY(service_.setFault(picture_, QStringLiteral("content-type"), {{"type", "text/html"}}));
    const Fetched f = fetch_->get(url(picture_));
    QCOMPARE(f.status, 200);
    QCOMPARE(f.contentType, QByteArray("text/html"));
    QVERIFY(f.body.startsWith("\x89PNG"));
    int types = 0;
    for (const auto& h : f.headers)
        types += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    // The header is replaced, not added. Exactly one Content-Type may arrive, matched
    // case-insensitively, while the body stays the PNG.
    QCOMPARE(types, 1);
}

void TestServiceFaults::noLengthSendsChunked_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestServiceFaults::noLengthSendsChunked()
{
    QFETCH(bool, tls);
    const Fetched whole = fetch_->get(url(picture_, tls));
    QVERIFY(service_.setFault(picture_, QStringLiteral("no-length")));
    const Fetched f = fetch_->get(url(picture_, tls));
    QCOMPARE(f.status, 200);
    // -1 means no Content-Length arrived. The chunked body must still equal the length-delimited
    // first fetch byte for byte, with the original type kept.
    QCOMPARE(f.contentLength, qint64(-1));
    QCOMPARE(f.header("Transfer-Encoding"), QByteArray("chunked"));
    QCOMPARE(f.contentType, QByteArray("image/png"));
    QCOMPARE(f.body, whole.body);
}

void TestServiceFaults::redirectChainHopsThenServes()
{
    QVERIFY(service_.setFault(picture_, QStringLiteral("redirect-chain"), {{"hops", 3}}));
    QUrl next = url(picture_ + QStringLiteral("?w=200"));
    int hops = 0;
    Fetched f;
    // Redirects are followed by hand so each 302 can be counted. The hops <= 3 check makes QVERIFY
    // return if the chain never ends.
    for (;;) {
        f = fetch_->get(next);
        if (f.status != 302)
            break;
        QVERIFY(++hops <= 3);
        // Each hop must point back at the same path and keep the original w=200 in its query.
        next = QUrl(QString::fromUtf8(f.location));
        QCOMPARE(next.path(), picture_);
        QVERIFY(next.query().contains(QStringLiteral("w=200"))); // the query survives
    }
    // Three 302 answers come first, then the real 200 PNG. hops counts only the redirects.
    QCOMPARE(hops, 3);
    QCOMPARE(f.status, 200);
    QVERIFY(f.body.startsWith("\x89PNG"));
}

void TestServiceFaults::encodedSendsCompressedBytes_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("cut");
    // Two rows compress the whole blob. The third also cuts the compressed stream after 200 bytes.
    QTest::newRow("gzip") << "gzip" << false;
    QTest::newRow("deflate") << "deflate" << false;
    QTest::newRow("gzip, cut") << "gzip" << true;
}

void TestServiceFaults::encodedSendsCompressedBytes()
{
    QFETCH(QString, encoding);
    QFETCH(bool, cut);
    // A 300000-byte blob whose compressed form the test expects to be shorter than the original.
    const QString blob = QStringLiteral("/files/blob?size=300000");
    const Fetched whole = fetch_->get(url(blob));
    QVariantMap params{{"encoding", encoding}};
    if (cut)
        params.insert("after", 200);
    QVERIFY(service_.setFault(QStringLiteral("/files/blob"), QStringLiteral("encoded"), params));
    // Asked for the plain bytes, sent compressed ones all the same.
    const Fetched f = fetch_->get(url(blob), {{"Accept-Encoding", "identity"}});
    QCOMPARE(f.status, 200);
    QCOMPARE(f.header("Content-Encoding"), encoding.toLatin1());
    // Content-Length counts compressed bytes, so it must be positive and below the blob's size.
    // Because of the identity header, the body stays compressed.
    QVERIFY(f.contentLength > 0 && f.contentLength < whole.body.size());
    if (cut) {
        // In the cut row only 200 compressed bytes arrive, so no further comparison is possible.
        QCOMPARE(f.body.size(), 200);
        return;
    }
    QCOMPARE(qint64(f.body.size()), f.contentLength);
    // Inflated (Qt does it when it asked itself), the bytes are the blob's.
    QVERIFY(service_.setFault(QStringLiteral("/files/blob"), QStringLiteral("encoded"), params));
    // This fetch sends no Accept-Encoding override, so the inflated body must equal the unfaulted
    // blob.
    QCOMPARE(fetch_->get(url(blob)).body, whole.body);
}

void TestServiceFaults::partialSendsThe206Piece()
{
    const Fetched whole = fetch_->get(url(picture_));
    QVERIFY(service_.setFault(picture_, QStringLiteral("partial"), {{"after", 100}}));
    const Fetched f = fetch_->get(url(picture_));
    QCOMPARE(f.status, 206);
    QCOMPARE(f.body, whole.body.left(100));
    // Cutting after 100 bytes gives the last byte index 99. The range's total is the full file
    // size.
    QCOMPARE(f.header("Content-Range"), "bytes 0-99/" + QByteArray::number(whole.body.size()));
}

void TestServiceFaults::stallHoldsTheRestBack()
{
    const Fetched whole = fetch_->get(url(picture_));
    QVERIFY(service_.setFault(picture_, QStringLiteral("stall"), {{"after", 100}, {"ms", 1200}}));
    QElapsedTimer timer;
    timer.start();
    const Fetched f = fetch_->get(url(picture_));
    // The stall holds the connection for at least the 1200 ms, allowing 50 ms of slack.
    QVERIFY2(timer.elapsed() >= 1150, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f.contentLength, qint64(whole.body.size()));
    // The full length was announced, but only the first 100 bytes reach the client.
    QCOMPARE(f.body, whole.body.left(100));
}

void TestServiceFaults::prefixAndTimesAndReset()
{
    QVERIFY(service_.setFault(QStringLiteral("/pool/*"), QStringLiteral("status"),
                              {{"code", 503}, {"times", 2}}));
    QCOMPARE(fetch_->get(url(picture_)).status, 503);
    QCOMPARE(fetch_->get(url(QStringLiteral("/pool/ch-voyages/channel.png"))).status, 503);
    QCOMPARE(fetch_->get(url(picture_)).status, 200); // used up
    // A path outside the prefix is never affected.
    QCOMPARE(fetch_->get(url(QStringLiteral("/api/catalogue/channels"))).status, 200);

    // Without times, the fault applies to every request until reset, as the two consecutive 500s
    // show.
    QVERIFY(service_.setFault(picture_, QStringLiteral("status"), {{"code", 500}}));
    QCOMPARE(fetch_->get(url(picture_)).status, 500);
    QCOMPARE(fetch_->get(url(picture_)).status, 500);
    QVERIFY(service_.resetFaults());
    QCOMPARE(fetch_->get(url(picture_)).status, 200);
}

void TestServiceFaults::badControlRequestsAreRefused()
{
    QByteArray body;
    QCOMPARE(service_.get(QStringLiteral("/__control/fault?path=/x&kind=explode"), &body), 400);
    // The refusal comes back as JSON whose error text names the kind parameter.
    QVERIFY(QJsonDocument::fromJson(body).object().value("error").toString().contains("kind"));
    // delay without its required ms parameter is refused as well.
    QCOMPARE(service_.get(QStringLiteral("/__control/fault?path=/x&kind=delay"), &body), 400);
    QCOMPARE(service_.get(QStringLiteral("/__control/verify?on=maybe"), &body), 400);
    // A path without a leading slash makes setFault return false.
    QVERIFY(!service_.setFault(QStringLiteral("x"), QStringLiteral("drop")));
    // Nothing was set by the refused calls.
    QCOMPARE(fetch_->get(url(picture_)).status, 200);
}

void TestServiceFaults::faultFromTheCommandLine()
{
    // A separate instance keeps command-line faults away from the shared service_.
    ReferenceService faulty;
    QVERIFY2(faulty.start({QStringLiteral("--fault"),
                           QStringLiteral("path=/api/catalogue/*&kind=status&code=500")}),
             qPrintable(faulty.errorString()));
    const QUrl base = faulty.baseUrl();
    QCOMPARE(fetch_->get(QUrl(base.toString() + "/api/catalogue/channels")).status, 500);
    // reset goes back to the command line's faults, not to none.
    QVERIFY(faulty.resetFaults());
    QCOMPARE(fetch_->get(QUrl(base.toString() + "/api/catalogue/channels")).status, 500);

    ReferenceService broken;
    // A bad --fault makes start() fail, and errorString carries the parse error.
    QVERIFY(!broken.start({QStringLiteral("--fault"), QStringLiteral("path=/a&kind=nope")}));
    QVERIFY(broken.errorString().contains(QStringLiteral("unknown kind")));
}

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_service_faults.moc"
