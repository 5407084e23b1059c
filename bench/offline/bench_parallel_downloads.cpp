// 20 article downloads started at once from the reference service through
// the signed request layer: all must complete. Prints the time, the bytes
// stored and the process's peak resident size. The service has 12 articles,
// so the 20 downloads are its 12 into one store and 8 of them again into a
// second store (another request layer), all in flight together.
//   HARK_BUILD_DIR=<build> bench_parallel_downloads
#include "ReferenceService.h"
#include "content/DownloadPipeline.h"
#include "content/NetworkAccessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Same VmHWM parsing as the download bench: the first number after the label, in KiB, or -1 if the
// status file is unreadable.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Sums the sizes of regular files in every subfolder. Called on the temporary folder, it covers
// both stores.
qint64 bytesUnder(const QString& root)
{
    qint64 sum = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    hark::test::ReferenceService service;
    if (!service.start()) {
        std::fprintf(stderr, "service: %s\n", qPrintable(service.errorString()));
        return 2;
    }
    service.exportEnvironment();

    QStringList articles;
    // An immediately invoked lambda fetches the channel list. Each channel's listing is then
    // fetched, and every article object is turned back into JSON text, the form startArticle is
    // given below.
    for (const QJsonValue& c : QJsonDocument::fromJson([&] {
                                   QByteArray b;
                                   service.get(QStringLiteral("/api/catalogue/channels"), &b);
                                   return b;
                               }())
                                   .object()
                                   .value(QStringLiteral("channels"))
                                   .toArray()) {
        QByteArray b;
        service.get(QStringLiteral("/api/catalogue/channels/") +
                        c.toObject().value(QStringLiteral("id")).toString(),
                    &b);
        for (const QJsonValue& a :
             QJsonDocument::fromJson(b).object().value(QStringLiteral("articles")).toArray())
            articles << QString::fromUtf8(QJsonDocument(a.toObject()).toJson());
    }
    // The start loops below index articles 0 to 11, so fewer than twelve would go out of range.
    // This exits with code 2, like a failed service start.
    if (articles.size() < 12) {
        std::fprintf(stderr, "catalogue has %d articles\n", int(articles.size()));
        return 2;
    }

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("one/"));
    const QString second = dir.filePath(QStringLiteral("two/"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    // Each pipeline gets its own manager with no parent. The managers are declared first, so they
    // are destroyed after the pipelines that use them.
    NetworkAccessManager managerOne(nullptr), managerTwo(nullptr);
    DownloadPipeline one(&managerOne, OfflineStore(first));
    DownloadPipeline two(&managerTwo, OfflineStore(second));

    const long before = peakResidentKiB();
    int complete = 0;
    const int expected = 20;
    QElapsedTimer timer;
    // Every articleComplete signal from either pipeline counts once. The loop exits with 0 on the
    // twentieth.
    auto done = [&] {
        if (++complete == expected)
            app.exit(0);
    };
    QObject::connect(&one, &DownloadPipeline::articleComplete, &app, done);
    QObject::connect(&two, &DownloadPipeline::articleComplete, &app, done);
    // If not every article completes within 120 s, the loop exits with 1, and the report still
    // prints the partial count.
    QTimer::singleShot(120000, &app, [&] { app.exit(1); });

    timer.start();
    for (int i = 0; i < 12; ++i)
        one.startArticle(articles.at(i));
    // Articles 0 to 7 are started in both stores, so those eight are downloaded twice at the same
    // time.
    for (int i = 0; i < 8; ++i)
        two.startArticle(articles.at(i));
    const int rc = app.exec();
    // Measured up to the loop's exit, so on a timeout it reads about 120 s.
    const double seconds = timer.nsecsElapsed() / 1e9;

    std::printf("articles=%d complete=%d seconds=%.3f stored_bytes=%lld peak_rss_kib=%ld "
                "rss_before_kib=%ld\n",
                expected, complete, seconds, bytesUnder(dir.path()), peakResidentKiB(), before);
    // Success needs both a normal loop exit and all twenty completions.
    return rc == 0 && complete == expected ? 0 : 1;
}
