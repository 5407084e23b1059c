// Extracts arbitrary bytes as an article archive: must never crash, and
// must never write outside the extraction folder.
#include "content/ArchiveExtractor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {
// Swallows every Qt log message, so warnings about malformed archives do not flood the fuzzer's
// output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One root per process: <root>/in.zip and <root>/a/b/out; anything else
    // appearing under the root escaped the extraction folder.
    static QTemporaryDir root;
    // Runs once per process. It installs the silent handler and reports whether the temporary root
    // could be made; the run aborts when it could not.
    static bool once = [] {
        qInstallMessageHandler(quiet);
        return root.isValid();
    }();
    if (!once)
        abort();

    const QString zipPath = root.filePath(QStringLiteral("in.zip"));
    const QString out = root.filePath(QStringLiteral("a/b/out"));
    {
        QFile f(zipPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        // The input goes to disk byte for byte, and the file closes at the end of this block,
        // before extract opens it.
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The result of extract is ignored on purpose: a failed extraction is fine, and only a crash
    // or a file landing outside out counts.
    ArchiveExtractor::extract(zipPath, out, QStringLiteral("MOXAreadJSX_#plumbr987"));

    const QStringList top =
        QDir(root.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QStringList mid =
        QDir(root.filePath(QStringLiteral("a/b")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Allowed layouts: the root holds in.zip alone or in.zip plus a, and a/b is empty or holds
    // only out. Default name sorting puts a before in.zip.
    const bool contained = (top == QStringList{QStringLiteral("in.zip")} ||
                            top == QStringList({QStringLiteral("a"), QStringLiteral("in.zip")})) &&
                           (mid.isEmpty() || mid == QStringList{QStringLiteral("out")});
    if (!contained) {
        fprintf(stderr, "extraction escaped its folder: %s | %s\n",
                qPrintable(top.join(QLatin1Char(','))), qPrintable(mid.join(QLatin1Char(','))));
        abort();
    }
    // Removing a after each input keeps the next check independent; in.zip is truncated and
    // rewritten on the next call.
    QDir(root.filePath(QStringLiteral("a"))).removeRecursively();
    return 0;
}
