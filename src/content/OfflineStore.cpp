/*
 * Keeps each downloaded article as files named id plus suffix in one folder, and serves them to
 * pages. Each part is written atomically and only once. The archive is extracted into a shared
 * articleContent folder and its index.html returned; the sentence data is deciphered with
 * StoreCipher. Every article path goes through partPath, so an id holding a separator, "..", or
 * NUL never reaches the disk. Thumbnails take their folder and file name from the address after
 * "pool/". Failures come back as false or the text "error", and most are logged.
 */
#include "OfflineStore.h"

#include "ArchiveExtractor.h"
#include "StoreCipher.h"
#include "settings/DataFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTextStream>

const QString OfflineStore::kMediaSuffix = QStringLiteral(".rar");
const QString OfflineStore::kSentenceSuffix = QStringLiteral(".bin");
const QString OfflineStore::kArchiveSuffix = QStringLiteral(".zip");
const QString OfflineStore::kArchivePassword = QStringLiteral("MOXAreadJSX_#plumbr987");

namespace {

// Text up to the first zero byte, as the pages expect it.
QString utf8UpToZero(const QByteArray& bytes)
{
    // indexOf gives -1 when there is no zero byte, so the whole array is kept; "ab\0cd" yields
    // "ab".
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

OfflineStore::OfflineStore() : OfflineStore(hark::dataFolder()) {}

OfflineStore::OfflineStore(const QString& folder) : m_folder(folder) {}

bool OfflineStore::isPlainName(const QString& name)
{
    // The ".." test matches anywhere in the name, so "a..b" is refused as well as "..".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("..")) &&
           !name.contains(QChar(0));
}

QString OfflineStore::partPath(const QString& articleId, const QString& suffix) const
{
    if (!isPlainName(articleId)) {
        qWarning() << "refused article id that is not a plain name:" << articleId;
        return QString();
    }
    // Plain concatenation relies on the folder ending with a separator: "/data/" + "42" + ".bin"
    // gives "/data/42.bin".
    return m_folder + articleId + suffix;
}

bool OfflineStore::hasPart(const QString& articleId, const QString& suffix) const
{
    const QString path = partPath(articleId, suffix);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool OfflineStore::storePart(const QString& articleId, const QString& suffix,
                             const QByteArray& bytes) const
{
    const QString path = partPath(articleId, suffix);
    // An existing part is never overwritten and returns false, so true means exactly this call
    // wrote it.
    if (path.isEmpty() || QFileInfo::exists(path))
        return false;
    QDir().mkpath(m_folder);
    // Renamed into place only when complete: a crash or a failed write never
    // leaves a part that counts as downloaded.
    QSaveFile file(path);
    // A short write counts as a failure; without commit the temporary file is discarded and
    // nothing appears under the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "cannot store" << path << file.errorString();
        return false;
    }
    return true;
}

bool OfflineStore::isComplete(const QString& articleId) const
{
    return hasPart(articleId, kMediaSuffix) && hasPart(articleId, kSentenceSuffix) &&
           hasPart(articleId, kArchiveSuffix);
}

QString OfflineStore::getFileContent(const QString& articleId, const QString& fileType) const
{
    if (fileType == QLatin1String("article")) {
        const QString zipPath = partPath(articleId, kArchiveSuffix);
        if (zipPath.isEmpty())
            return QStringLiteral("error");
        // Every article extracts into this same folder, so it holds the entries of whichever
        // article was opened last.
        const QString content = m_folder + QStringLiteral("articleContent");
        // A failed extraction is logged by the extractor; the page gets
        // whatever index.html the folder holds afterwards.
        ArchiveExtractor::extract(zipPath, content, kArchivePassword);
        return readTextFile(content + QStringLiteral("//index.html"));
    }
    if (fileType == QLatin1String("lrc")) {
        const QString binPath = partPath(articleId, kSentenceSuffix);
        if (binPath.isEmpty())
            return QStringLiteral("error");
        return readEncipheredFile(binPath);
    }
    return QStringLiteral("error");
}

void OfflineStore::deleteDiskArticleData(const QString& articleId) const
{
    // All three paths come from the same id, so a refused id is refused on the first suffix and
    // nothing is removed.
    for (const QString& suffix : {kArchiveSuffix, kMediaSuffix, kSentenceSuffix}) {
        const QString path = partPath(articleId, suffix);
        if (path.isEmpty())
            return;
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

bool OfflineStore::storeThumbnail(const QString& url, const QByteArray& body) const
{
    // Lowering the whole address also makes the stored folder and file names lower case.
    const QString lower = url.toLower();
    const int pool = lower.indexOf(QLatin1String("pool/"));
    if (pool < 0) {
        qDebug() << "image reply without a pool/ segment not stored:" << url;
        return false;
    }
    // The 5 skips "pool/". For ".../Pool/Ab/Cd.JPG?x=1" this gives folder "ab" and file "cd.jpg"
    // once the query is cut. A deeper "ab/c/d.jpg" leaves "c/d.jpg", which isPlainName refuses.
    const QString rest = lower.mid(pool + 5);
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString folderName = rest.left(slash);
    QString fileName = rest.mid(slash + 1);
    const int query = fileName.indexOf(QLatin1Char('?'));
    if (query >= 0)
        fileName.truncate(query);
    if (!isPlainName(folderName) || !isPlainName(fileName)) {
        qWarning() << "refused thumbnail address that leaves the data folder:" << url;
        return false;
    }

    QDir().mkpath(m_folder + folderName);
    const QString path = m_folder + folderName + QStringLiteral("//") + fileName;
    const QImage image = QImage::fromData(body);
    if (image.isNull()) {
        qWarning() << "thumbnail is not a readable image:" << url;
        return false;
    }
    QSaveFile file(path);
    // The file's suffix picks the encoding, e.g. "jpg"; the image is re-encoded, not stored as
    // received.
    const QByteArray format = QFileInfo(fileName).suffix().toLatin1();
    if (!file.open(QIODevice::WriteOnly) ||
        !image.save(&file, format.isEmpty() ? nullptr : format.constData()) || !file.commit()) {
        qWarning() << "cannot store thumbnail" << path;
        return false;
    }
    return true;
}

QString OfflineStore::readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("error");
    QByteArray bytes;
    // Text mode turns CR LF into LF as the lines are read.
    while (!file.atEnd())
        bytes += file.readLine();
    return utf8UpToZero(bytes);
}

QString OfflineStore::readEncipheredFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("error");
    // Each read builds its own cipher with the store key, the key the writer uses.
    StoreCipher cipher(StoreCipher::kStoreKey);
    const QByteArray plain = cipher.decrypt(file.readAll());
    // The empty text, not a null one, so the page gets "" rather than null.
    if (cipher.lastError() != StoreCipher::ErrorNoError)
        return QLatin1String("");
    return utf8UpToZero(plain);
}
