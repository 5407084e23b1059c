/*
 * Unpacks a zip archive with QuaZip, one entry at a time in archive order. Each entry name first
 * passes isContainedEntryName. The entry is then read in chunks into a QSaveFile, and that file is
 * committed only after the read, the end-of-file check and the close-time check succeed. A zip or
 * read error on any entry stops the whole run with false. A file that cannot be written is only
 * logged.
 */
#include "ArchiveExtractor.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QVector>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

bool ArchiveExtractor::isContainedEntryName(const QString& name)
{
    // An empty name or a name with a NUL is refused.
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // Archives made on Windows may use either separator.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    // A drive prefix such as "C:stuff" or "C:/x" is refused.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    // Splits on both separators: "a\\..\\b" yields the segment "..", so it is refused. "a..b"
    // stays one segment and passes.
    const QVector<QStringRef> segments = name.splitRef(QRegExp(QStringLiteral("[/\\\\]")));
    for (const QStringRef& segment : segments) {
        if (segment == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ArchiveExtractor::extract(const QString& zipPath, const QString& destination,
                               const QString& password, const QString& filter)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return false;

    const QByteArray passwordBytes = password.toLatin1();
    // A single 64 KiB buffer is reused for every entry.
    QVector<char> buffer(64 * 1024);

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            qWarning("testRead(): getCurrentFileInfo(): %d\n", zip.getZipError());
            return false;
        }
        // The filter is a substring match on the entry name; non-matching entries are skipped
        // without being opened.
        if (!filter.isEmpty() && !info.name.contains(filter))
            continue;
        if (!isContainedEntryName(info.name)) {
            qWarning() << "archive entry outside the extraction folder skipped:" << info.name
                       << "in" << zipPath;
            continue;
        }

        QuaZipFile file(&zip);
        // The password is passed as Latin-1 bytes; characters outside Latin-1 do not survive the
        // conversion.
        if (!file.open(QIODevice::ReadOnly, nullptr, nullptr, false, passwordBytes.constData())) {
            qWarning("testRead(): file.open(): %d", file.getZipError());
            return false;
        }

        QDir dir(destination);
        if (!dir.exists())
            dir.mkpath(QStringLiteral("."));

        const QString entryName = file.getActualFileName();
        const QString outPath = QStringLiteral("%1/%2").arg(destination, entryName);
        QFileInfo outInfo(outPath);
        if (!outInfo.dir().exists())
            outInfo.dir().mkpath(QStringLiteral("."));

        if (file.getZipError() != UNZ_OK) {
            qWarning("testRead(): file.getFileName(): %d", file.getZipError());
            return false;
        }

        // A folder entry only makes its folder.
        const bool isFolder = entryName.endsWith(QLatin1Char('/'));
        QSaveFile out(outPath);
        // When the output cannot be opened, the entry is still read through below so that its
        // errors and CRC are checked; nothing is written.
        const bool writing = !isFolder && out.open(QIODevice::WriteOnly);
        if (!isFolder && !writing)
            qWarning() << "cannot write" << outPath << out.errorString();
        qint64 got = 0;
        while ((got = file.read(buffer.data(), buffer.size())) > 0) {
            if (writing)
                out.write(buffer.constData(), got);
        }

        // A negative read result means a read error; the unfinished output is dropped.
        if (file.getZipError() != UNZ_OK || got < 0) {
            qWarning("testRead(): file.getFileName(): %d", file.getZipError());
            out.cancelWriting();
            return false;
        }
        if (!file.atEnd()) {
            qWarning("testRead(): read all but not EOF");
            out.cancelWriting();
            return false;
        }
        // The CRC is checked at close: that is where a wrong password shows.
        file.close();
        if (file.getZipError() != UNZ_OK) {
            qWarning("testRead(): file.close(): %d", file.getZipError());
            out.cancelWriting();
            return false;
        }
        // A failed commit is logged but does not end the run or change the result.
        if (writing && !out.commit())
            qWarning() << "cannot write" << outPath << out.errorString();
    }

    zip.close();
    // The result also depends on an error reported when the archive closes.
    return zip.getZipError() == UNZ_OK;
}
