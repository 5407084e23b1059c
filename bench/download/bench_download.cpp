// Throughput and peak memory of HttpManager::downloadFile for one address.
//   bench_download <url> <save path>
// Prints one line: bytes, seconds, MB/s and the process's peak resident size.
#include "content/HttpManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// VmHWM from /proc/self/status, in KiB.
long peakResidentKiB()
{
    // Linux only: where the status file cannot be opened, the function gives -1 and the report
    // prints -1 as is.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // A line such as "VmHWM:   12345 kB" becomes 12345: the six-character label is dropped,
        // the rest is trimmed and the first space-separated field is taken.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_download <url> <save path>\n");
        return 2;
    }
    // Read before the download, so the report shows the peak reached during startup next to the
    // peak after the download.
    const long startKiB = peakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    // Stays 1 unless the completion callback sees success. The callback sets it by reference
    // before calling app.exit, so main returns the same code.
    int rc = 1;
    HttpManager::instance()->downloadFile(
        args.at(1), args.at(2), [](long long, long long) {},
        [&](bool ok, const QString& message) {
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (!ok) {
                std::fprintf(stderr, "download failed: %s\n", qPrintable(message));
            } else {
                // The byte count is the size of the saved file on disk, not a count kept during
                // the transfer.
                const qint64 bytes = QFile(args.at(2)).size();
                std::printf("bytes=%lld seconds=%.3f MBps=%.1f peak_rss_kib=%ld "
                            "rss_before_kib=%ld\n",
                            bytes, seconds, bytes / seconds / 1e6, peakResidentKiB(), startKiB);
                rc = 0;
            }
            app.exit(rc);
        });
    app.exec();
    return rc;
}
