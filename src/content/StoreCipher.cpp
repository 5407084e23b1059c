#include "StoreCipher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QtEndian>

namespace {

QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// qUncompress allocates the length that the stream's first four bytes
// declare, up to 2 GB, before it looks at the data. Deflate cannot expand
// more than about 1032:1, so a longer declared length is a corrupt stream and
// gives the same empty result as one.
QByteArray uncompressBounded(const QByteArray& payload)
{
    if (payload.size() < 4)
        return qUncompress(payload);
    const quint64 declared = qFromBigEndian<quint32>(payload.constData());
    const quint64 ceiling = quint64(payload.size() - 4) * 1032 + 64;
    if (declared > ceiling) {
        qWarning("Compressed data declares %llu bytes from %d: corrupt.", declared,
                 int(payload.size()));
        return QByteArray();
    }
    return qUncompress(payload);
}

} // namespace

// The random byte comes from the program's shared generator (qsrand/qrand),
// which each cipher reseeds from the clock, as the stored format was made.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

StoreCipher::StoreCipher()
{
    qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
}

static char randomByte()
{
    return char(qrand() & 0xFF);
}

QT_WARNING_POP

StoreCipher::StoreCipher(quint64 key) : StoreCipher()
{
    setKey(key);
}

void StoreCipher::setKey(quint64 key)
{
    m_key = key;
    m_keyBytes.clear();
    m_keyBytes.reserve(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes.append(char((m_key >> (8 * i)) & 0xFF));
}

QByteArray StoreCipher::encrypt(const QString& plain)
{
    return encrypt(plain.toUtf8());
}

QByteArray StoreCipher::encrypt(const QByteArray& plain)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    char flags = 0;
    QByteArray payload;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(plain, 9);
        flags |= FlagCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        QByteArray compressed = qCompress(plain, 9);
        if (compressed.size() < plain.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        } else {
            payload = plain;
        }
    } else {
        payload = plain;
    }

    QByteArray integrity;
    if (m_integrityMode == ProtectionChecksum) {
        flags |= FlagChecksum;
        const quint16 crc = qChecksum(payload.constData(), uint(payload.size()));
        integrity.resize(2);
        qToBigEndian(crc, integrity.data());
    } else if (m_integrityMode == ProtectionHash) {
        flags |= FlagHash;
        integrity = sha1(payload);
    }

    QByteArray block;
    block.reserve(3 + integrity.size() + payload.size());
    block.append(kVersion);
    block.append(flags);
    block.append(randomByte());
    block.append(integrity);
    block.append(payload);

    // The chain carries each enciphered byte into the next one, so a changed
    // byte also changes what the following byte deciphers to.
    char* body = block.data() + 2;
    const int n = block.size() - 2;
    const char* key = m_keyBytes.constData();
    char chain = 0;
    for (int i = 0; i < n; ++i) {
        const char e = char(body[i] ^ key[i & 7] ^ chain);
        body[i] = e;
        chain = e;
    }

    m_lastError = ErrorNoError;
    return block;
}

QByteArray StoreCipher::decrypt(const QByteArray& block)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (block.size() < 3)
        return QByteArray();
    if (block.at(0) != kVersion) {
        qWarning("Invalid version or not a cyphertext.");
        m_lastError = ErrorUnknownVersion;
        return QByteArray();
    }

    const char flags = block.at(1);
    const int n = block.size() - 2;
    QByteArray body(n, Qt::Uninitialized);
    const char* in = block.constData() + 2;
    char* out = body.data();
    const char* key = m_keyBytes.constData();
    char chain = 0;
    for (int i = 0; i < n; ++i) {
        const char e = in[i];
        out[i] = char(e ^ chain ^ key[i & 7]);
        chain = e;
    }

    // Views into the deciphered body, so large payloads are not copied
    // again: the random byte, then the integrity value, then the payload.
    int offset = 1;
    bool intact = true;
    if (flags & FlagChecksum) {
        if (n - offset < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(out + offset);
        offset += 2;
        intact = qChecksum(out + offset, uint(n - offset)) == stored;
    } else if (flags & FlagHash) {
        if (n - offset < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = QByteArray::fromRawData(out + offset, 20);
        offset += 20;
        intact = sha1(QByteArray::fromRawData(out + offset, n - offset)) == stored;
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }

    if (flags & FlagCompressed)
        body = uncompressBounded(QByteArray::fromRawData(out + offset, n - offset));
    else
        body.remove(0, offset);

    m_lastError = ErrorNoError;
    return body;
}

QByteArray StoreCipher::encipherForStore(const QByteArray& plain)
{
    StoreCipher cipher(kStoreKey);
    cipher.setCompressionMode(CompressionAlways);
    cipher.setIntegrityMode(ProtectionHash);
    return cipher.encrypt(plain);
}
