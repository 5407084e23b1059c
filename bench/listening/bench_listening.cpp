// How late the listening modes act at sentence boundaries, in media time, on
// the reference service's generated speech (sentence starts known to the
// millisecond), played by the real play manager:
//  - dictation: where playback stood when the pause at a boundary took
//    effect, minus the next sentence's true start;
//  - fill-word: the same for the stop at each sentence end;
//  - read-along: the media position when the highlight moved, minus the
//    sentence's start.
// Where playback stood is read from the player once the pause has settled:
// its position moves in steps of an audio chunk while it plays, so a reading
// taken while playing (or the last report) can be a chunk behind, while the
// position a pause leaves is the one of the moment it was asked for. The
// read-along lane therefore pauses for a moment at each highlight.
// Run it through bench/listening/run.sh (a PulseAudio null sink, whose clock
// keeps wall-clock time) for figures that hold on a sound card.
// The three run side by side, each with its own player, over the same
// articles, for both ways of deciding boundaries (whole-second reports, and
// millisecond reports with a timer armed for the next start). Positive =
// after the true start.
// Usage: bench_listening [--content DIR] [--speed X] [--articles a,b,...]
//                        [--only seconds|precise]
#include "playback/ListeningEngine.h"
#include "playback/PlayManager.h"
#include "playback/ScriptSink.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <vector>

using VelDataBase::MediaStatus;
using VelDataBase::PlayManager;

namespace {

struct Article
{
    QString uuid;
    QString media;
    QList<int> starts;
};

// One listening mode playing the articles one after another, answering the
// engine's script calls as the article view does.
class Lane : public QObject, public hark::ScriptSink
{
public:
    Lane(const QString& mode, bool precise, const QList<Article>& articles, double speed,
         std::vector<double>* lateness)
        : m_mode(mode), m_articles(articles), m_speed(speed), m_lateness(lateness), m_engine(this)
    {
        m_engine.setPlayer(&m_player);
        m_engine.setPreciseBoundaries(precise);
        if (precise)
            connect(&m_player, &PlayManager::positionChangedMs, &m_engine,
                    &hark::ListeningEngine::positionChangedMs);
        m_engine.setDictationGapMs(300); // where playback stopped does not depend on it
        m_engine.setRepeatTarget(QStringLiteral("1000"));
        connect(&m_player, &PlayManager::positionChanged, &m_engine,
                &hark::ListeningEngine::positionChanged);
        connect(&m_player, &PlayManager::durationChanged, &m_engine,
                &hark::ListeningEngine::setDuration);
        connect(&m_player, &PlayManager::mediaStatusChanged, this, [this](MediaStatus s) {
            m_engine.mediaStatusChanged(s);
            if (s == MediaStatus::LoadingMedia)
                m_started = true;
            if (s == MediaStatus::EndOfMedia && !m_ended) {
                // The end of the previous article, reported late, must not
                // skip the one just opened.
                const double at = m_player.currentPosition() * 1000;
                if (!m_started || at < m_articles.at(m_current).starts.last()) {
                    if (m_trace)
                        std::fprintf(stderr, "%s: stale end of medium ignored at %.0f\n",
                                     qPrintable(m_mode), at);
                    return;
                }
                m_ended = true;
                QTimer::singleShot(300, this, [this] { openNext(); });
            }
        });
    }

    bool finished() const { return m_finished; }
    void start() { openNext(); }

    void runScript(Frame frame, const QString& tmpl, const QStringList& values) override
    {
        if (m_current < 0 || m_current >= m_articles.size())
            return; // after the last article
        QString s = tmpl;
        for (const QString& v : values)
            s = s.arg(v);
        const Article& a = m_articles.at(m_current);
        if (frame == Frame::Paragraph && s == QLatin1String("paragraph.setPlayState('play');") &&
            m_trace) {
            // Where the player stood when the engine decided to pause.
            const int k = m_engine.currentIndex();
            m_decidedAt = m_player.currentPosition() * 1000 - a.starts.value(k + 1);
            m_reportedAt = m_player.position() * 1000 - a.starts.value(k + 1);
        }
        if (frame != Frame::Page)
            return;
        if (s == QLatin1String("media.loadingEnd();")) {
            m_loading = true;
        } else if (s == QLatin1String("media.play(0);")) {
            if (!m_loading && m_mode == QLatin1String("dictation")) {
                // The gap is over: playback stood where the boundary pause took it.
                const int k = m_engine.currentIndex();
                record(m_player.currentPosition() * 1000 - a.starts.value(k + 1));
                QTimer::singleShot(0, this, [this, k] {
                    m_engine.setDictationIndex(k + 1);
                    m_engine.play(-1);
                });
            }
            m_loading = false;
            m_engine.play(0);
        } else if (s == QLatin1String("media.play();")) {
            m_engine.play(-1);
        } else if (s == QLatin1String("media.pause();")) {
            m_engine.pause();
        } else if (s == QLatin1String("media.setFillwordState(true);")) {
            // A report already on its way when the stop was made repeats it:
            // the learner answers once.
            if (m_stopPending)
                return;
            m_stopPending = true;
            const int k = m_engine.currentIndex();
            if (qEnvironmentVariableIsSet("HARK_BENCH_TRACE"))
                std::fprintf(stderr, "%s stop %s k=%d\n", qPrintable(m_mode),
                             qPrintable(m_articles.at(m_current).uuid), k);
            const int start = a.starts.value(k + 1);
            const int article = m_current;
            QTimer::singleShot(250, this, [this, start, article] {
                m_stopPending = false;
                record(m_player.currentPosition() * 1000 - start);
                if (article == m_current)
                    m_engine.fillwordSuccessAction();
            });
        } else if (s.startsWith(QLatin1String("media.highlight('")) &&
                   m_mode == QLatin1String("read")) {
            const int k = values.value(0).toInt();
            if (k > m_highlighted && k >= 1) {
                m_highlighted = k;
                // A reading of the position may be a chunk old; the position
                // a pause leaves is where playback stood when it was asked
                // for. Pause, read it, play on.
                m_player.pause();
                const int start = a.starts.value(k);
                const int article = m_current;
                QTimer::singleShot(150, this, [this, start, article] {
                    record(m_player.currentPosition() * 1000 - start);
                    if (article == m_current) // not ended meanwhile
                        m_player.play();
                });
            }
        }
    }

private:
    void record(double ms)
    {
        m_lateness->push_back(ms);
        if (m_trace && m_mode != QLatin1String("read"))
            std::fprintf(stderr, "%s %s: decided at %.1f (last report %.1f), stopped at %.1f\n",
                         qPrintable(m_mode), qPrintable(m_articles.value(m_current).uuid),
                         m_decidedAt, m_reportedAt, ms);
    }

    void openNext()
    {
        ++m_current;
        if (m_current >= m_articles.size()) {
            m_player.pause();
            m_finished = true;
            return;
        }
        const Article& a = m_articles.at(m_current);
        m_ended = false;
        m_started = false;
        m_highlighted = 0;
        m_engine.startArticle(a.starts);
        m_engine.setState(QStringLiteral("mode"), m_mode);
        m_player.setSpeed(m_speed);
        m_player.setSource(a.media);
    }

    QString m_mode;
    QList<Article> m_articles;
    double m_speed;
    std::vector<double>* m_lateness;
    PlayManager m_player;
    hark::ListeningEngine m_engine;
    int m_current = -1;
    int m_highlighted = 0;
    bool m_loading = false;
    bool m_stopPending = false;
    bool m_ended = false;
    bool m_started = false; // the opened article's medium has started
    bool m_finished = false;
    const bool m_trace = qEnvironmentVariableIsSet("HARK_BENCH_TRACE");
    double m_decidedAt = 0;
    double m_reportedAt = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
    return v[i];
}

void report(const char* name, const std::vector<double>& v)
{
    if (v.empty()) {
        std::printf("%-22s no samples\n", name);
        return;
    }
    std::printf("%-22s n=%3zu  min %7.1f  median %7.1f  p95 %7.1f  max %7.1f ms\n", name, v.size(),
                *std::min_element(v.begin(), v.end()), percentile(v, 0.5), percentile(v, 0.95),
                *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCommandLineParser parser;
    parser.addOption({"content", "generated content folder", "dir",
                      QCoreApplication::applicationDirPath() + "/../content"});
    parser.addOption({"speed", "playback speed", "x", "1.0"});
    parser.addOption({"only", "one design only: seconds or precise", "design"});
    parser.addOption({"articles", "comma-separated article ids", "ids",
                      "art-lecture,art-velo,art-cinema,art-marseille,art-train,"
                      "art-boulangerie,art-matin,art-hotel"});
    parser.process(app);

    const QString content = parser.value("content");
    QFile file(content + "/catalogue.json");
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no catalogue in %s (run service/generate.sh)\n", qPrintable(content));
        return 1;
    }
    const QJsonArray all =
        QJsonDocument::fromJson(file.readAll()).object().value("articles").toArray();
    QList<Article> articles;
    int boundaries = 0;
    for (const QString& id : parser.value("articles").split(',')) {
        for (const QJsonValue& v : all) {
            const QJsonObject o = v.toObject();
            if (o.value("uuid").toString() != id)
                continue;
            Article a{id, content + "/" + o.value("media_file").toString(), {}};
            for (const QJsonValue& s : o.value("sentences").toArray())
                a.starts << s.toObject().value("start").toInt();
            boundaries += a.starts.size() - 1;
            articles << a;
        }
    }
    const double speed = parser.value("speed").toDouble();
    std::printf("%d articles, %d boundaries, speed %.2f\n", int(articles.size()), boundaries,
                speed);

    // Both designs in the same run: decisions on whole-second reports, and
    // on millisecond reports with the boundary timer.
    const QStringList modes{QStringLiteral("dictation"), QStringLiteral("fillword"),
                            QStringLiteral("read")};
    std::vector<double> samples[2][3];
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int design = 0; design < 2; ++design) {
        if (parser.isSet("only") && parser.value("only") != (design ? "precise" : "seconds"))
            continue;
        for (int m = 0; m < 3; ++m)
            lanes.push_back(std::make_unique<Lane>(modes.at(m), design == 1, articles, speed,
                                                   &samples[design][m]));
    }
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        for (const auto& lane : lanes)
            if (!lane->finished())
                return;
        app.quit();
    });
    check.start(200);
    for (const auto& lane : lanes)
        lane->start();
    app.exec();

    const char* names[3] = {"dictation pause", "fill-word stop", "highlight move"};
    const char* designs[2] = {"whole-second reports", "millisecond reports + boundary timer"};
    for (int design = 0; design < 2; ++design) {
        std::printf("%s, lateness after the true start (media time; negative = before):\n",
                    designs[design]);
        for (int m = 0; m < 3; ++m)
            report(names[m], samples[design][m]);
    }
    return 0;
}
