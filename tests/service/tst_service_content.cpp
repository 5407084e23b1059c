// The generated content: enough French material of the promised shape, and
// sentence start times that match the audio the player will decode.
#include "ReferenceService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace hark::test;

// Reads the generated catalogue once, then checks its overall shape and, for each article, that
// the sentence times line up with silences detected in the decoded audio.
class TestServiceContent : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void catalogueShape();
    void startTimesMatchTheAudio_data();
    void startTimesMatchTheAudio();

private:
    QJsonObject catalogue_;
    QString dir_;
};

void TestServiceContent::initTestCase()
{
    // ensureContent must succeed before catalogue.json is read; when it fails, its error text
    // becomes the failure message.
    dir_ = ReferenceService::defaultContentDir();
    QString error;
    QVERIFY2(ReferenceService::ensureContent(dir_, &error), qPrintable(error));
    QFile f(dir_ + QStringLiteral("/catalogue.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    catalogue_ = QJsonDocument::fromJson(f.readAll()).object();
    QVERIFY(!catalogue_.isEmpty());
}

void TestServiceContent::catalogueShape()
{
    // At least 3 channels and 10 articles, each article holding 4 to 12 sentences and at least 2
    // words; the article uuid is the failure message.
    QVERIFY(catalogue_.value("channels").toArray().size() >= 3);
    const QJsonArray articles = catalogue_.value("articles").toArray();
    QVERIFY(articles.size() >= 10);
    int videos = 0;
    for (const QJsonValue& v : articles) {
        const QJsonObject a = v.toObject();
        const QString id = a.value("uuid").toString();
        const int n = a.value("sentences").toArray().size();
        QVERIFY2(n >= 4 && n <= 12, qPrintable(id));
        QVERIFY2(a.value("words").toArray().size() >= 2, qPrintable(id));
        // The comparison adds 1 for a video and 0 for anything else.
        videos += a.value("media_type").toString() == QLatin1String("video");
        // Each of the four named files must exist under the content directory; the failure message
        // names the article and the key.
        for (const char* file : {"media_file", "archive_file", "thumbnail", "picture"})
            QVERIFY2(QFile::exists(dir_ + "/" + a.value(file).toString()),
                     qPrintable(id + " " + file));
    }
    QVERIFY(videos >= 1);
}

void TestServiceContent::startTimesMatchTheAudio_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QList<int>>("ends");
    // One row per article, named by its uuid. QTest runs initTestCase before any data function, so
    // catalogue_ and dir_ are already filled here.
    for (const QJsonValue& v : catalogue_.value("articles").toArray()) {
        const QJsonObject a = v.toObject();
        QList<int> starts, ends;
        for (const QJsonValue& s : a.value("sentences").toArray()) {
            starts << s.toObject().value("start").toInt();
            ends << s.toObject().value("end").toInt();
        }
        QTest::newRow(qPrintable(a.value("uuid").toString()))
            << dir_ + "/" + a.value("media_file").toString() << starts << ends;
    }
}

void TestServiceContent::startTimesMatchTheAudio()
{
    QFETCH(QString, media);
    QFETCH(QList<int>, starts);
    QFETCH(QList<int>, ends);
    // Decode the file as a player would and find its pauses (0.4 s or longer,
    // below -50 dB): each sentence starts where a pause ends and ends where
    // the next pause starts.
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // silencedetect writes its marks to the log, which goes to stderr; merging the channels lets
    // readAll see them, and -f null throws the decoded audio away.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-i", media, "-af",
                                            "silencedetect=noise=-50dB:d=0.4", "-f", "null", "-"});
    // Allows up to 60 s per file; a timeout or a non-zero exit fails the row.
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    const QString out = QString::fromUtf8(ffmpeg.readAll());
    QList<int> silenceEnds, silenceStarts;
    // Each mark is silence_start or silence_end followed by seconds. For example, 1.2344 becomes
    // 1234 ms after rounding, and is sorted into the list for its kind.
    QRegularExpression re(QStringLiteral("silence_(start|end): ([0-9.]+)"));
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const int ms = qRound(m.captured(2).toDouble() * 1000);
        (m.captured(1) == QLatin1String("end") ? silenceEnds : silenceStarts) << ms;
    }
    // Smallest distance from t to any mark. With no marks at all it stays INT_MAX, so a file
    // without detected pauses fails the 20 ms bound.
    auto near = [](const QList<int>& marks, int t) {
        int best = INT_MAX;
        for (int m : marks)
            best = qMin(best, qAbs(m - t));
        return best;
    };
    // A sentence starting at 2000 ms passes only if some pause ends between 1980 and 2020 ms; its
    // end is matched against pause starts with the same tolerance.
    for (int i = 0; i < starts.size(); ++i) {
        const int d = near(silenceEnds, starts[i]);
        QVERIFY2(d <= 20, qPrintable(QStringLiteral("sentence %1 starts at %2 ms, nearest "
                                                    "pause end %3 ms away")
                                         .arg(i)
                                         .arg(starts[i])
                                         .arg(d)));
        const int e = near(silenceStarts, ends[i]);
        QVERIFY2(e <= 20, qPrintable(QStringLiteral("sentence %1 ends at %2 ms, nearest "
                                                    "pause start %3 ms away")
                                         .arg(i)
                                         .arg(ends[i])
                                         .arg(e)));
    }
}

QTEST_GUILESS_MAIN(TestServiceContent)
#include "tst_service_content.moc"
