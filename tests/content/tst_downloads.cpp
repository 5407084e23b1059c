// The download pipeline against the reference service over real sockets,
// through the signed request layer: whole articles, redirects, content
// types, unknown lengths, the ready gate, failures and unsafe ids.
#include "content/DownloadPipeline.h"
#include "content/NetworkAccessManager.h"
#include "content/OfflineStore.h"
#include "content/StoreCipher.h"

#include "ReferenceService.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using hark::test::ReferenceService;
using hark::test::waitUntil;

namespace {

// An unreadable file yields the text "<missing>" instead of an empty array, so a comparison
// against an empty served body cannot pass by accident.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists files recursively, hidden ones included, as paths relative to root. The list is sorted so
// it can be compared with fixed lists, and leftover hidden temporary files would show up.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// One record per DownloadPipeline::progress signal. kind names the part being fetched; the tests
// see "lrc", "mp3" and "archive".
struct ProgressReport
{
    QString id;
    qint64 received;
    qint64 total;
    QString kind;
};

} // namespace

// Each test gets a fresh folder, manager and pipeline from init and loses them in cleanup. The
// reference service is started once for the whole run.
class TestDownloads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void articleEndToEnd();
    void archiveAndMediaByRedirect();
    void audioAndVideoLandInTheMediaFile_data();
    void audioAndVideoLandInTheMediaFile();
    void unknownLengthReportsMinusOne();
    void closedGateSendsNothing();
    void faultyAnswerStoresNothing_data();
    void faultyAnswerStoresNothing();
    void queuedRequestsOutwaitTheIdleLimit();
    void unsafeIdStoresNothing_data();
    void unsafeIdStoresNothing();
    void resumeFillsOnlyMissingPartsOverTls();
    void completeArticleReportsAgainPerPart();
    void channelFetchesOnlyItsThumbnail();

private:
    QByteArray articleJson(const QString& id);
    QByteArray servedBody(const QString& path);
    // Paths the service saw, with their articleId header.
    QStringList seenRequests();
    bool waitComplete(const QString& id, int timeoutMs = 20000);

    ReferenceService m_service;
    QString m_folder;
    // The pipeline is created as a child of this manager, so deleting the manager in cleanup
    // deletes the pipeline as well.
    NetworkAccessManager* m_manager = nullptr;
    DownloadPipeline* m_pipeline = nullptr;
    // Filled by the lambdas connected in init and cleared there, so each test sees only its own
    // signals.
    QList<ProgressReport> m_progress;
    QStringList m_complete;
};

void TestDownloads::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // Puts the service's settings into the environment before any pipeline is built. Later tests
    // rely on them being in place.
    m_service.exportEnvironment();
}

void TestDownloads::init()
{
    // The static counter gives every test and every data row its own dlN folder, so files left by
    // one never count in another. The trailing "data/" level lets unsafeIdStoresNothing inspect
    // the folder above it.
    static int n = 0;
    m_folder = hark::test::tempDir() + QStringLiteral("/dl%1/data/").arg(++n);
    QVERIFY(QDir().mkpath(m_folder));
    // Clears any fault an earlier test left on the service.
    QVERIFY(m_service.resetFaults());
    m_manager = new NetworkAccessManager(nullptr);
    m_pipeline = new DownloadPipeline(m_manager, OfflineStore(m_folder), m_manager);
    m_progress.clear();
    m_complete.clear();
    connect(m_pipeline, &DownloadPipeline::progress, this,
            [this](const QString& id, qint64 received, qint64 total, const QString& kind) {
                m_progress.append({id, received, total, kind});
            });
    connect(m_pipeline, &DownloadPipeline::articleComplete, this,
            [this](const QString& id) { m_complete << id; });
    // Empties the service's request log, so seenRequests reports only this test's traffic.
    // closedGateSendsNothing expects it empty.
    m_service.requests(true);
}

void TestDownloads::cleanup()
{
    delete m_manager;
    // The pipeline went with its parent, so both pointers are cleared.
    m_manager = nullptr;
    m_pipeline = nullptr;
}

QByteArray TestDownloads::articleJson(const QString& id)
{
    QByteArray body;
    // A non-200 answer gives an empty array; callers either check isEmpty or let the pipeline
    // reject the empty text.
    if (m_service.get("/api/catalogue/articles/" + id, &body) != 200)
        return QByteArray();
    // The article as the start page hands it over: its summary fields.
    QJsonObject article = QJsonDocument::fromJson(body).object();
    // The detailed fields are removed, so the pipeline has to download the sentence data itself.
    for (const char* key : {"sentences", "start_times", "words"})
        article.remove(key);
    return QJsonDocument(article).toJson(QJsonDocument::Compact);
}

QByteArray TestDownloads::servedBody(const QString& path)
{
    // Verification is off only for this reference read and back on right after, so the pipeline's
    // own requests are still checked.
    m_service.setVerify(false);
    QByteArray body;
    m_service.get(path, &body);
    m_service.setVerify(true);
    return body;
}

QStringList TestDownloads::seenRequests()
{
    QStringList out;
    for (const QJsonValue& v : m_service.requests()) {
        const QJsonObject r = v.toObject();
        // The test's own control and catalogue calls.
        const QString path = r.value("path").toString();
        // Lines have the form "scheme path [articleId] status". Sorting makes the comparison
        // independent of the order in which concurrent requests arrived.
        if (path.startsWith("/__control") || path.startsWith("/api/catalogue"))
            continue;
        out << r.value("scheme").toString() + " " + r.value("path").toString() + " [" +
                   r.value("articleId").toString() + "] " +
                   QString::number(r.value("status").toInt());
    }
    out.sort();
    return out;
}

bool TestDownloads::waitComplete(const QString& id, int timeoutMs)
{
    // Polls the event loop until the id has been reported complete or the timeout passes.
    return waitUntil([&] { return m_complete.contains(id); }, timeoutMs);
}

void TestDownloads::articleEndToEnd()
{
    const QByteArray json = articleJson("art-matin");
    QVERIFY(!json.isEmpty());
    m_pipeline->startArticle(QString::fromUtf8(json));
    QVERIFY(waitComplete("art-matin"));
    // Let any late reply pass: completion is reported once for one download.
    QTest::qWait(300);
    // The single entry shows one completion report for one download, even after the extra wait.
    QCOMPARE(m_complete, QStringList({"art-matin"}));

    // Four requests at once, then the medium from the media API's answer;
    // every article request carries the id, the thumbnail none. All signed.
    QCOMPARE(seenRequests(), QStringList({"http /api/v3/media/Mp3/art-matin [art-matin] 200",
                                          "http /api/v4/hark/archive/art-matin [art-matin] 200",
                                          "http /api/v4/hark/sentence/art-matin [art-matin] 200",
                                          "http /media/art-matin.mp3 [art-matin] 200",
                                          "http /pool/ch-quotidien/art-matin.png [] 200"}));

    // Stored names do not follow the served names: the medium lands as .rar, the archive as .zip
    // and the sentence data as .bin.
    QCOMPARE(readAll(m_folder + "art-matin.rar"), servedBody("/media/art-matin.mp3"));
    QCOMPARE(readAll(m_folder + "art-matin.zip"), servedBody("/files/archive/art-matin.zip"));
    const QByteArray bin = readAll(m_folder + "art-matin.bin");
    // The stored sentence file starts with a fixed two-byte header and decrypts with the store key
    // to exactly the served body.
    QCOMPARE(bin.left(2).toHex(), QByteArray("0305"));
    StoreCipher cipher(StoreCipher::kStoreKey);
    QCOMPARE(cipher.decrypt(bin), servedBody("/api/v4/hark/sentence/art-matin"));
    // The thumbnail is stored under the channel's folder, named after the article.
    QVERIFY(QFileInfo::exists(m_folder + "ch-quotidien/art-matin.png"));

    // The stored article opens offline.
    OfflineStore store(m_folder);
    // The archive is also unpacked; the final file list shows articleContent/index.html and
    // cover.png.
    QVERIFY(store.getFileContent("art-matin", "article").contains("<html", Qt::CaseInsensitive));
    const QJsonObject sentences =
        QJsonDocument::fromJson(store.getFileContent("art-matin", "lrc").toUtf8()).object();
    // The "lrc" content reads back as JSON whose uuid is the article id.
    QCOMPARE(sentences.value("uuid").toString(), QStringLiteral("art-matin"));

    // Progress: the sentence data and the medium; a direct archive reports none.
    QSet<QString> kinds;
    for (const ProgressReport& p : m_progress) {
        QCOMPARE(p.id, QStringLiteral("art-matin"));
        kinds.insert(p.kind);
    }
    QCOMPARE(kinds, QSet<QString>({"lrc", "mp3"}));
    // Picks the last "mp3" report. Its received count must equal the stored file size and its
    // total must match it.
    const ProgressReport last = [&] {
        ProgressReport r{};
        for (const ProgressReport& p : m_progress)
            if (p.kind == "mp3")
                r = p;
        return r;
    }();
    QCOMPARE(last.received, qint64(readAll(m_folder + "art-matin.rar").size()));
    QCOMPARE(last.total, last.received);
    // No temporary file is left.
    QCOMPARE(
        filesUnder(m_folder),
        QStringList({"art-matin.bin", "art-matin.rar", "art-matin.zip", "articleContent/cover.png",
                     "articleContent/index.html", "ch-quotidien/art-matin.png"}));
}

void TestDownloads::archiveAndMediaByRedirect()
{
    // art-train: archive by redirect; art-hotel: medium address that redirects.
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-train")));
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-hotel")));
    QVERIFY(waitComplete("art-train"));
    QVERIFY(waitComplete("art-hotel"));

    QCOMPARE(readAll(m_folder + "art-train.zip"), servedBody("/files/archive/art-train.zip"));
    QCOMPARE(readAll(m_folder + "art-hotel.rar"), servedBody("/media/art-hotel.mp3"));
    QSet<QString> trainKinds, hotelKinds;
    for (const ProgressReport& p : m_progress)
        (p.id == "art-train" ? trainKinds : hotelKinds).insert(p.kind);
    QCOMPARE(trainKinds, QSet<QString>({"lrc", "mp3", "archive"}));
    QCOMPARE(hotelKinds, QSet<QString>({"lrc", "mp3"}));
    QVERIFY(seenRequests().contains("http /files/archive/art-train.zip [art-train] 200"));
    // The medium's redirect itself is logged with its 302 status and the article id.
    QVERIFY(seenRequests().contains("http /media/redirect/art-hotel [art-hotel] 302"));
}

void TestDownloads::audioAndVideoLandInTheMediaFile_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("mediaPath");
    // Row names are content types. Audio and video alike must land in the .rar file.
    QTest::newRow("audio/mpeg") << "art-boulangerie"
                                << "/media/art-boulangerie.mp3";
    QTest::newRow("video/mp4") << "art-presentation"
                               << "/media/art-presentation.mp4";
}

void TestDownloads::audioAndVideoLandInTheMediaFile()
{
    QFETCH(QString, id);
    QFETCH(QString, mediaPath);
    m_pipeline->startArticle(QString::fromUtf8(articleJson(id)));
    QVERIFY(waitComplete(id));
    const QByteArray served = servedBody(mediaPath);
    // The size check keeps two tiny or empty error bodies from comparing equal.
    QVERIFY(served.size() > 1000);
    QCOMPARE(readAll(m_folder + id + ".rar"), served);
}

void TestDownloads::unknownLengthReportsMinusOne()
{
    // Media are served without a Content-Length, in chunks paced by the 40 ms parameter.
    QVERIFY(m_service.setFault("/media/*", "no-length", {{"ms", 40}}));
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-meteo")));
    QVERIFY(waitComplete("art-meteo"));
    // While the medium arrives its total is -1; at the end Qt reports the
    // received size as the total once.
    QList<ProgressReport> media;
    for (const ProgressReport& p : m_progress)
        if (p.kind == "mp3")
            media << p;
    // At least two reports are needed so that at least one mid-transfer report shows -1.
    QVERIFY(media.size() >= 2);
    for (int i = 0; i < media.size() - 1; ++i)
        QCOMPARE(media.at(i).total, qint64(-1));
    QVERIFY(media.last().total == -1 || media.last().total == media.last().received);
    // Faults are reset first, because servedBody also reads a /media/ path and would otherwise get
    // the unsized, slowed answer.
    QVERIFY(m_service.resetFaults());
    QCOMPARE(readAll(m_folder + "art-meteo.rar"), servedBody("/media/art-meteo.mp3"));
    // art-meteo has no thumbnail_url: the fallback address is fetched.
    QVERIFY(QFileInfo::exists(m_folder + "ch-quotidien/art-meteo.png"));
}

void TestDownloads::closedGateSendsNothing()
{
    bool open = false;
    // The lambda reads open by reference, so flipping it later opens the gate without calling
    // setGate again.
    m_pipeline->setGate([&open] { return open; });
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-matin")));
    m_pipeline->resumeArticles({"art-matin"});
    m_pipeline->startChannel(R"({"thumbnail_url": "http://127.0.0.1/pool/a/b.png"})");
    QTest::qWait(500);
    // While the gate is closed, none of the three calls sends a request or writes a file within
    // 500 ms.
    QCOMPARE(seenRequests(), QStringList());
    QCOMPARE(filesUnder(m_folder), QStringList());

    open = true;
    // Opening the gate does not restart earlier calls by itself; a new resumeArticles does the
    // work.
    m_pipeline->resumeArticles({"art-matin"});
    QVERIFY(waitComplete("art-matin"));
}

void TestDownloads::faultyAnswerStoresNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("missing");
    // An empty warning means the row expects no log message.
    QTest::addColumn<QString>("warning"); // what the pipeline logs, if anything

    const QString media = "/media/*";
    const QString archive = "/api/v4/hark/archive/*";
    const QString sentence = "/api/v4/hark/sentence/*";
    QTest::newRow("medium dropped") << media << "drop" << QVariantMap() << ".rar"
                                    << "";
    QTest::newRow("archive dropped") << archive << "drop" << QVariantMap() << ".zip"
                                     << "";
    QTest::newRow("sentences dropped") << sentence << "drop" << QVariantMap() << ".bin"
                                       << "";
    // Any answer other than a whole 200 body must store nothing, whether the status is 500, 404,
    // 204 or 206.
    QTest::newRow("sentences 500") << sentence << "status" << QVariantMap{{"code", 500}} << ".bin"
                                   << "";
    QTest::newRow("medium 404") << media << "status" << QVariantMap{{"code", 404}} << ".rar"
                                << "";
    QTest::newRow("medium 204") << media << "status" << QVariantMap{{"code", 204}} << ".rar"
                                << "";
    // A piece of the file labelled as such is still not the file.
    QTest::newRow("archive 206") << archive << "partial" << QVariantMap() << ".zip"
                                 << "HTTP status 206 is not the whole file";
    // Compressed bodies cut short: inflated unseen they would end like whole
    // ones.
    QTest::newRow("medium gzip cut")
        << media << "encoded" << QVariantMap{{"encoding", "gzip"}, {"after", 1000}} << ".rar"
        << "";
    QTest::newRow("sentences deflate cut")
        << sentence << "encoded" << QVariantMap{{"encoding", "deflate"}, {"after", 100}} << ".bin"
        << "";
    // The server stops sending halfway and would keep the line open for 20 s.
    QTest::newRow("medium stalled") << media << "stall" << QVariantMap{{"ms", 20000}} << ".rar"
                                    << "nothing received for";
}

void TestDownloads::faultyAnswerStoresNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QVariantMap, params);
    QFETCH(QString, missing);
    QFETCH(QString, warning);
    // The default idle limit is 30000 ms. It is checked before being shortened to 2000 ms so the
    // stalled row ends well before the server's 20 s.
    QCOMPARE(m_pipeline->idleTimeLimit(), 30000);
    m_pipeline->setIdleTimeLimit(2000);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QVERIFY(m_service.setFault(path, kind, params));
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-chemin")));

    // The other two parts arrive; the faulted one never does, and no request
    // is left waiting on the faulty server.
    QStringList expected = {"art-chemin.bin", "art-chemin.rar", "art-chemin.zip"};
    // expected keeps the two healthy parts. For the ".rar" row that is art-chemin.bin and
    // art-chemin.zip.
    expected.removeAll("art-chemin" + missing);
    QVERIFY(waitUntil([&] {
        return filesUnder(m_folder).filter(QRegularExpression("^art-chemin\\.")).size() == 2;
    }));
    // Replies are children of the manager, so an empty list means no request still waits on the
    // faulty server.
    QVERIFY(waitUntil([&] { return m_manager->findChildren<QNetworkReply*>().isEmpty(); }, 8000));
    // Any temporary file named art-chemin.* would also appear here and break the exact comparison.
    QCOMPARE(filesUnder(m_folder).filter(QRegularExpression("^art-chemin\\.")), expected);
    QVERIFY(m_complete.isEmpty());

    // Asked again once the service is healthy, the missing part arrives whole.
    QVERIFY(m_service.resetFaults());
    // Only the missing part is fetched again.
    m_pipeline->resumeArticles({"art-chemin"});
    QVERIFY(waitComplete("art-chemin"));
    // Both the .rar and the .zip are compared because either may have been the faulted part. The
    // .bin is stored encrypted, so it is not compared byte for byte.
    QCOMPARE(readAll(m_folder + "art-chemin.rar"), servedBody("/media/art-chemin.mp3"));
    QCOMPARE(readAll(m_folder + "art-chemin.zip"), servedBody("/files/archive/art-chemin.zip"));
}

void TestDownloads::queuedRequestsOutwaitTheIdleLimit()
{
    // Eight media trickling in, one chunk every 200 ms: Qt runs six requests
    // to one server at a time, so two wait for a connection longer than the
    // idle limit while the others keep receiving. Those are not silent.
    m_pipeline->setIdleTimeLimit(1000);
    QVERIFY(m_service.setFault("/media/*", "no-length", {{"ms", 200}}));
    const QStringList ids = {"art-boulangerie", "art-chemin", "art-cinema", "art-lecture",
                             "art-marseille",   "art-matin",  "art-meteo",  "art-velo"};
    m_pipeline->resumeArticles(ids);
    QVERIFY(waitUntil(
        [&] { return QSet<QString>(m_complete.begin(), m_complete.end()).size() == ids.size(); },
        30000));
    // Reset before the reference reads, which also use /media/ paths.
    QVERIFY(m_service.resetFaults());
    for (const QString& id : ids)
        QCOMPARE(readAll(m_folder + id + ".rar"), servedBody("/media/" + id + ".mp3"));
}

void TestDownloads::unsafeIdStoresNothing_data()
{
    QTest::addColumn<QString>("json");
    // Each row is an id the pipeline must refuse before any request: a parent step, a slash, no
    // id, or unparsable JSON.
    QTest::newRow("parent") << R"({"uuid": "../x", "thumbnail_url": ""})";
    QTest::newRow("slash") << R"({"uuid": "a/b"})";
    QTest::newRow("missing") << R"({"title": "no id"})";
    QTest::newRow("not JSON") << "{]";
}

void TestDownloads::unsafeIdStoresNothing()
{
    QFETCH(QString, json);
    // One warning is expected per call, both matching "not a plain name", including the rows that
    // carry no usable id.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    m_pipeline->startArticle(json);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain name"));
    m_pipeline->resumeArticles({"../x"});
    QTest::qWait(300);
    QCOMPARE(seenRequests(), QStringList());
    // Lists the dlN folder above data/. A stored "../x" would land there, so the list must be
    // empty.
    QCOMPARE(filesUnder(QFileInfo(m_folder + "..").absoluteFilePath()), QStringList());
}

void TestDownloads::resumeFillsOnlyMissingPartsOverTls()
{
    {
        QFile f(m_folder + "art-lecture.rar");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    m_pipeline->resumeArticles({"art-lecture", "art-velo"});
    QVERIFY(waitComplete("art-lecture"));
    QVERIFY(waitComplete("art-velo"));
    // An existing part is never written again.
    QCOMPARE(readAll(m_folder + "art-lecture.rar"), QByteArray("kept"));
    const QStringList seen = seenRequests();
    // The expected log shows the sentence request over https for art-lecture and the archive
    // request over http for art-velo.
    QVERIFY(seen.contains("https /api/v4/hark/sentence/art-lecture [art-lecture] 200"));
    QVERIFY(seen.contains("http /api/v4/hark/archive/art-velo [art-velo] 200"));
    // No thumbnail when resuming.
    QVERIFY(seen.filter("/pool/").isEmpty());
}

void TestDownloads::completeArticleReportsAgainPerPart()
{
    m_pipeline->startArticle(QString::fromUtf8(articleJson("art-cuisine")));
    QVERIFY(waitComplete("art-cuisine"));
    // The wait gives a duplicate completion report time to show up.
    QTest::qWait(200);
    QCOMPARE(m_complete.size(), 1);
    // Modification times are recorded so the resume below can be shown to rewrite nothing.
    QHash<QString, QDateTime> written;
    for (const QString& f : filesUnder(m_folder))
        written.insert(f, QFileInfo(m_folder + f).lastModified());

    // Asked again, each arriving part finds the article complete and says so;
    // nothing on disk is written again.
    m_pipeline->resumeArticles({"art-cuisine"});
    // 4 = the first download's report plus one from each of the three parts a resume fetches:
    // sentences, archive and medium, with no thumbnail.
    QVERIFY(waitUntil([&] { return m_complete.size() == 4; }));
    QTest::qWait(200);
    QCOMPARE(m_complete.size(), 4);
    for (const QString& f : filesUnder(m_folder))
        QCOMPARE(QFileInfo(m_folder + f).lastModified(), written.value(f));
}

void TestDownloads::channelFetchesOnlyItsThumbnail()
{
    QByteArray body;
    QCOMPARE(m_service.get("/api/catalogue/channels", &body), 200);
    // Takes the second channel of the catalogue list.
    const QJsonObject channel =
        QJsonDocument::fromJson(body).object().value("channels").toArray().at(1).toObject();
    m_pipeline->startChannel(QString::fromUtf8(QJsonDocument(channel).toJson()));
    const QString id = channel.value("id").toString();
    QVERIFY(waitUntil([&] { return QFileInfo::exists(m_folder + id + "/channel.png"); }));
    // A channel costs one request with no article id header: its thumbnail, stored as
    // <id>/channel.png.
    QCOMPARE(seenRequests(), QStringList({"http /pool/" + id + "/channel.png [] 200"}));
}

QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
