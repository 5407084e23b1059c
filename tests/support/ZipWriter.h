#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <quazip/quacrc32.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace hark::test {

// Writes a zip whose entries are protected with a password (ZipCrypto),
// names taken as given (so a test can make "../x" entries). method 0 stores,
// Z_DEFLATED compresses. Needs QuaZip::QuaZip linked.
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries,
                     const QString& password, int method = Z_DEFLATED)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    const QByteArray pass = password.toLatin1();
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        QuaCrc32 crc;
        const quint32 sum = crc.calculate(entry.second);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first),
                       pass.isEmpty() ? nullptr : pass.constData(), sum, method,
                       method == 0 ? 0 : 6))
            return false;
        if (file.write(entry.second) != entry.second.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

} // namespace hark::test
