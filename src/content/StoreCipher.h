#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Keeps stored sentence data unreadable on disk: optional compression, an
// optional integrity value and a keyed XOR stream chained on the enciphered
// byte, framed as version (0x03), flags, body. A plain value class; each use
// builds one, uses it once and drops it.
class StoreCipher
{
public:
    enum CompressionMode
    {
        CompressionAuto = 0,
        CompressionAlways = 1,
        CompressionNever = 2
    };
    enum IntegrityProtectionMode
    {
        ProtectionNone = 0,
        ProtectionChecksum = 1,
        ProtectionHash = 2
    };
    enum Error
    {
        ErrorNoError = 0,
        ErrorNoKeySet = 1,
        ErrorUnknownVersion = 2,
        ErrorIntegrityFailed = 3
    };
    // Bits of the flags byte.
    enum Flag : char
    {
        FlagCompressed = 0x01,
        FlagChecksum = 0x02,
        FlagHash = 0x04
    };

    static constexpr char kVersion = 0x03;
    // The key of the sentence-data files: writing and reading use the same one.
    static constexpr quint64 kStoreKey = Q_UINT64_C(0x5a3c91e07d2b64f8);

    StoreCipher();
    explicit StoreCipher(quint64 key);

    void setKey(quint64 key);
    void setCompressionMode(int mode) { m_compressionMode = mode; }
    void setIntegrityMode(int mode) { m_integrityMode = mode; }

    QByteArray encrypt(const QByteArray& plain);
    QByteArray encrypt(const QString& plain);
    QByteArray decrypt(const QByteArray& block);

    int lastError() const { return m_lastError; }

    // The writer of the sentence-data files: program key, compression
    // always, SHA-1 integrity, so every block starts 0x03 0x05.
    static QByteArray encipherForStore(const QByteArray& plain);

private:
    quint64 m_key = 0;
    QVector<char> m_keyBytes;
    int m_compressionMode = CompressionAuto;
    int m_integrityMode = ProtectionChecksum;
    int m_lastError = ErrorNoError;
};
