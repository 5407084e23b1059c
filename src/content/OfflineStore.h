#pragma once

#include <QByteArray>
#include <QString>

// The downloaded articles on disk, in the data folder:
//   <id>.rar  the medium as downloaded (audio or video)
//   <id>.bin  the sentence data, enciphered (StoreCipher)
//   <id>.zip  the password-protected content archive
//   articleContent/  the entries of the last article opened
//   <folder>//<file> thumbnails, from "pool/<folder>/<file>" addresses
// An article id becomes part of a file name only when it is a plain name;
// anything else is refused and logged.
class OfflineStore
{
public:
    static const QString kMediaSuffix;    // ".rar"
    static const QString kSentenceSuffix; // ".bin"
    static const QString kArchiveSuffix;  // ".zip"
    // Shared with the service: protects every entry of every article archive.
    static const QString kArchivePassword;

    // folder ends with a separator; by default the program's data folder.
    OfflineStore();
    explicit OfflineStore(const QString& folder);

    QString folder() const { return m_folder; }

    // No "/", "\", "..", NUL, and not empty.
    static bool isPlainName(const QString& name);

    // folder + id + suffix, or empty (and logged) for an id that is not a plain name.
    QString partPath(const QString& articleId, const QString& suffix) const;
    bool hasPart(const QString& articleId, const QString& suffix) const;
    // Writes the part whole or not at all, only when it is not there yet.
    // True when this call wrote it.
    bool storePart(const QString& articleId, const QString& suffix, const QByteArray& bytes) const;
    // The medium, the sentence data and the archive are all present.
    bool isComplete(const QString& articleId) const;

    // "article": extracts the archive into articleContent and returns its
    // index.html; "lrc": the deciphered sentence data; otherwise "error".
    QString getFileContent(const QString& articleId, const QString& fileType) const;

    // Removes the archive, the medium and the sentence data, in that order.
    void deleteDiskArticleData(const QString& articleId) const;

    // Re-encodes an image reply whose address holds "pool/<folder>/<file>"
    // as folder + <folder>//<file> (lower case, query cut). False when the
    // address has no such segment, names leave the folder, or the body is
    // not an image.
    bool storeThumbnail(const QString& url, const QByteArray& body) const;

    // A text file as UTF-8 (CR LF read as LF), or "error" when it cannot be opened.
    static QString readTextFile(const QString& path);
    // A deciphered file as UTF-8; empty when deciphering fails, "error"
    // when it cannot be opened.
    static QString readEncipheredFile(const QString& path);

private:
    QString m_folder;
};
