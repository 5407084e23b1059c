// Extraction of a 50 MB password-protected archive (made by Info-ZIP's zip,
// as the service's are) with ArchiveExtractor, against `unzip -P` on the
// same archive in the same run. The archive holds an article page, a large
// incompressible medium-like entry and compressible text entries.
#include "content/ArchiveExtractor.h"
#include "content/OfflineStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Builds the archive once. It holds a 48 MiB random entry that zip cannot shrink, at least 8 MiB
// of HTML-like lines, and 40 copies of the first 64 KiB of those lines. plainBytes sums what was
// written (48 + 8 + 2.5 MiB, a little more because the text loop overshoots), so throughput is
// counted in unpacked bytes.
struct Fixture
{
    // Holds the source files, the archive and every extraction folder; all of it is removed when
    // the static fixture is destroyed at exit.
    QTemporaryDir dir;
    QString zipPath;
    qint64 plainBytes = 0;

    Fixture()
    {
        const QString src = dir.filePath(QStringLiteral("src"));
        QDir().mkpath(src + QStringLiteral("/img"));
        QRandomGenerator gen(7);
        auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(src + QLatin1Char('/') + name);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            plainBytes += bytes.size();
        };
        // fillRange writes 32-bit words, so the count is bytes / 4; 48 << 20 divides by 4, so no
        // byte is left uninitialised.
        QByteArray noise(48 << 20, Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        write(QStringLiteral("img/cover.bin"), noise);
        QByteArray text;
        // The random number in each line keeps the lines from being identical.
        while (text.size() < (8 << 20))
            text += "<p class=\"sentence\">Je me lève tous les jours à " +
                    QByteArray::number(gen.bounded(1000000)) + " heures.</p>\n";
        write(QStringLiteral("index.html"), text);
        for (int i = 0; i < 40; ++i)
            write(QStringLiteral("img/part%1.txt").arg(i), text.left(64 << 10));

        zipPath = dir.filePath(QStringLiteral("article.zip"));
        QProcess zip;
        // Zipping "." from inside src keeps entry paths relative, for example img/cover.bin. zip's
        // exit status is not checked, so a failed zip shows up only as extraction errors below.
        zip.setWorkingDirectory(src);
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-P"),
                   OfflineStore::kArchivePassword, zipPath, QStringLiteral(".")});
        zip.waitForFinished(-1);
    }
};

Fixture& fixture()
{
    // A function-local static: it is built when the first benchmark runs, and both benchmarks then
    // read the same archive.
    static Fixture f;
    return f;
}

void BM_ArchiveExtractor(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("ours"));
    for (auto _ : state) {
        if (!ArchiveExtractor::extract(f.zipPath, out, OfflineStore::kArchivePassword))
            state.SkipWithError("extraction failed");
        // Removing the output is left out of the timing. Each iteration therefore starts with an
        // empty target folder.
        state.PauseTiming();
        QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.plainBytes);
    // Compressed archive size in decimal MB, shown next to throughput, which counts plain bytes.
    state.counters["archive_MB"] = QFile(f.zipPath).size() / 1e6;
}

void BM_UnzipCommand(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("unzip"));
    for (auto _ : state) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-P"),
                     OfflineStore::kArchivePassword, f.zipPath, QStringLiteral("-d"), out});
        unzip.waitForFinished(-1);
        if (unzip.exitCode() != 0)
            state.SkipWithError("unzip failed");
        state.PauseTiming();
        QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.plainBytes);
}

} // namespace

// Real time is used because unzip works in a child process, and this process's CPU time would not
// include that work. MinTime(3) keeps each benchmark running for at least three seconds.
BENCHMARK(BM_ArchiveExtractor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();
