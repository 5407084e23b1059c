/*
 * Checks StoreCipher's block format. A block is a version byte 0x03, a flags byte (0x01
 * compressed, 0x02 checksum, 0x04 hash) and an enciphered body made of one random byte, the
 * integrity value and the payload. Each body byte is XORed with key byte i % 8, taken from the low
 * end of the 64-bit key, and with the previous enciphered byte, so decipherBody can undo it
 * without the class. The tests encrypt with one instance and decrypt with another over every mode
 * pair and compare results against hand-built blocks. They also check lastError after bad
 * versions, no key set, damaged or truncated blocks, and compressed payloads that declare
 * impossible lengths.
 */
#include "content/StoreCipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

// Deciphers a block by the published layout, independently of the class.
static QByteArray decipherBody(const QByteArray& block, quint64 key)
{
    // Skips the version and flags bytes; byte 0 of the result is the random byte. With key
    // 0x0102030405060708, body byte 0 uses 0x08 and byte 1 uses 0x07.
    QByteArray body = block.mid(2);
    char chain = 0;
    for (int i = 0; i < body.size(); ++i) {
        const char e = body[i];
        body[i] = char(e ^ chain ^ char((key >> (8 * (i % 8))) & 0xFF));
        // The chain is the enciphered byte just read, not the deciphered one, which matches how
        // the body was chained.
        chain = e;
    }
    return body;
}

class TestStoreCipher : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void knownAnswerBlock();
    void encryptMatchesHandMadeBlock();
    void checksumIsX25BigEndian();
    void shortAndEmptyBlocks();
    void unknownVersion_data();
    void unknownVersion();
    void noKey();
    void everyFlippedByteOfAHashBlockFails();
    void sameDataTwiceGivesDifferentBlocks();
    void autoModeKeepsIncompressibleDataPlain();
    void storeWriterUsesCompressionAndHash();
    void truncatedIntegrityValue_data();
    void truncatedIntegrityValue();
    void impossibleDeclaredLengthIsCorrupt();
    void fuzzFoundBlocks_data();
    void fuzzFoundBlocks();
};

void TestStoreCipher::roundTrip_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("integrity");
    QTest::addColumn<QByteArray>("plain");

    // Seeded generators keep the random rows the same on every run; the repeated mixed-script text
    // gives compressible multibyte UTF-8.
    QByteArray random(5000, Qt::Uninitialized);
    QRandomGenerator gen(1234);
    for (char& c : random)
        c = char(gen.generate() & 0xFF);
    const QByteArray text =
        QString::fromUtf8("Je me lève tous les jours à sept heures. 我每天七点起床。")
            .repeated(40)
            .toUtf8();
    const QList<QPair<QByteArray, QByteArray>> inputs = {
        {"empty", QByteArray()}, {"text", text}, {"random", random}, {"one", QByteArray("x")}};
    const char* compressionNames[] = {"auto", "always", "never"};
    const char* integrityNames[] = {"none", "checksum", "hash"};
    // Adds 3 × 3 × 4 = 36 rows. The loop indices themselves are passed as the compression and
    // integrity modes, so the name lists must follow the order of those mode values.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 3; ++i) {
            for (const auto& in : inputs) {
                QTest::addRow("%s/%s/%s", compressionNames[c], integrityNames[i],
                              in.first.constData())
                    << c << i << in.second;
            }
        }
    }
}

void TestStoreCipher::roundTrip()
{
    QFETCH(int, compression);
    QFETCH(int, integrity);
    QFETCH(QByteArray, plain);

    StoreCipher cipher(StoreCipher::kStoreKey);
    cipher.setCompressionMode(compression);
    cipher.setIntegrityMode(integrity);
    const QByteArray block = cipher.encrypt(plain);
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));
    QCOMPARE(block.at(0), char(0x03));
    // A checksum adds 2 bytes and a hash adds 20, the size of a SHA-1 digest.
    const int integritySize = integrity == 1 ? 2 : integrity == 2 ? 20 : 0;
    // The exact size is checked only where no compression happens: never mode, or auto mode with
    // at most one byte. For never/checksum/one, that is 3 (version, flags, random byte) + 2 + 1 =
    // 6.
    if (compression == StoreCipher::CompressionNever ||
        (compression == StoreCipher::CompressionAuto && plain.size() <= 1)) {
        QCOMPARE(block.size(), 3 + integritySize + plain.size());
    }

    StoreCipher reader(StoreCipher::kStoreKey);
    const QByteArray back = reader.decrypt(block);
    QCOMPARE(reader.lastError(), int(StoreCipher::ErrorNoError));
    QCOMPARE(back, plain);

    // The text overload takes the UTF-8 bytes.
    const QString text = QString::fromUtf8("é€\xF0\x9F\x8E\xA7");
    QCOMPARE(reader.decrypt(cipher.encrypt(text)), text.toUtf8());

    // Another key fails the hash, or deciphers to something else.
    StoreCipher other(StoreCipher::kStoreKey ^ 1);
    const QByteArray wrong = other.decrypt(block);
    if (integrity == StoreCipher::ProtectionHash)
        QCOMPARE(other.lastError(), int(StoreCipher::ErrorIntegrityFailed));
    else if (plain.size() > 8 && compression == StoreCipher::CompressionNever)
        QVERIFY(wrong != plain);
}

void TestStoreCipher::knownAnswerBlock()
{
    // Key bytes 08 07 06 05 04 03 02 01; body 5A 'A' 'B' enciphered by hand:
    // 5A^08^00 = 52, 41^07^52 = 14, 42^06^14 = 50.
    StoreCipher cipher(Q_UINT64_C(0x0102030405060708));
    const QByteArray block = QByteArray::fromHex("0300521450");
    QCOMPARE(cipher.decrypt(block), QByteArray("AB"));
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));

    // The same body with checksum flag: 5A, CRC("AB") big-endian, "AB".
    const quint16 crc = qChecksum("AB", 2);
    QByteArray body;
    body.append(char(0x5A)).append(char(crc >> 8)).append(char(crc & 0xFF)).append("AB");
    QByteArray hand("\x03\x02", 2);
    char chain = 0;
    // Enciphers by hand: each byte is XORed with its key byte and with the previous enciphered
    // byte, starting from 0.
    for (int i = 0; i < body.size(); ++i) {
        chain =
            char(body[i] ^ char((Q_UINT64_C(0x0102030405060708) >> (8 * (i % 8))) & 0xFF) ^ chain);
        hand.append(chain);
    }
    QCOMPARE(cipher.decrypt(hand), QByteArray("AB"));
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));
}

void TestStoreCipher::encryptMatchesHandMadeBlock()
{
    // Fix the random byte by seeding the generator after construction.
    StoreCipher cipher(Q_UINT64_C(0x0102030405060708));
    cipher.setCompressionMode(StoreCipher::CompressionNever);
    cipher.setIntegrityMode(StoreCipher::ProtectionNone);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(7);
    const char r = char(qrand() & 0xFF);
    qsrand(7);
    QT_WARNING_POP
    const QByteArray block = cipher.encrypt(QByteArray("AB"));

    // The chain starts at 0, so the random byte meets only key byte 0x08.
    const char e0 = char(r ^ 0x08);
    const char e1 = char('A' ^ 0x07 ^ e0);
    const char e2 = char('B' ^ 0x06 ^ e1);
    QByteArray expected("\x03\x00", 2);
    expected.append(e0).append(e1).append(e2);
    QCOMPARE(block.toHex(), expected.toHex());
}

void TestStoreCipher::checksumIsX25BigEndian()
{
    StoreCipher cipher(StoreCipher::kStoreKey);
    cipher.setCompressionMode(StoreCipher::CompressionNever);
    cipher.setIntegrityMode(StoreCipher::ProtectionChecksum);
    const QByteArray block = cipher.encrypt(QByteArray("123456789"));
    // Flags 0x02 mark a checksum; after decipherment the random byte sits at index 0, so the
    // checksum is read from indices 1 and 2.
    QCOMPARE(int(block.at(1)), 0x02);
    // CRC-16/X.25 of "123456789" is 0x906E.
    QCOMPARE(decipherBody(block, StoreCipher::kStoreKey).mid(1, 2).toHex(), QByteArray("906e"));

    cipher.setIntegrityMode(StoreCipher::ProtectionHash);
    const QByteArray hashed = cipher.encrypt(QByteArray("123456789"));
    // With no compression, the 20-byte hash after the random byte is the SHA-1 of the plain bytes.
    QCOMPARE(int(hashed.at(1)), 0x04);
    QCOMPARE(decipherBody(hashed, StoreCipher::kStoreKey).mid(1, 20),
             QCryptographicHash::hash("123456789", QCryptographicHash::Sha1));
}

void TestStoreCipher::shortAndEmptyBlocks()
{
    StoreCipher cipher(StoreCipher::kStoreKey);
    // A 3-byte block with no flags is the random byte alone: empty data.
    QCOMPARE(cipher.decrypt(QByteArray("\x03\x00\x77", 3)), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));

    // Shorter than 3 bytes: empty, and the last error stays as it was.
    cipher.decrypt(QByteArray("\x02\x00\x00", 3));
    // The 0x02 block above set ErrorUnknownVersion; the 2-byte block below leaves it as it is,
    // which shows that short input returns before the error is touched.
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorUnknownVersion));
    QCOMPARE(cipher.decrypt(QByteArray("\x03\x00", 2)), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorUnknownVersion));

    // Empty data in auto and never mode: 3 bytes plus the integrity value.
    for (int mode : {int(StoreCipher::CompressionAuto), int(StoreCipher::CompressionNever)}) {
        // Empty data is not compressed in either mode: 3 bytes, or 5 with a 2-byte checksum.
        cipher.setCompressionMode(mode);
        cipher.setIntegrityMode(StoreCipher::ProtectionNone);
        QCOMPARE(cipher.encrypt(QByteArray()).size(), 3);
        cipher.setIntegrityMode(StoreCipher::ProtectionChecksum);
        const QByteArray block = cipher.encrypt(QByteArray());
        QCOMPARE(block.size(), 5);
        QCOMPARE(cipher.decrypt(block), QByteArray());
        QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));
    }
}

void TestStoreCipher::unknownVersion_data()
{
    QTest::addColumn<char>("version");
    // Versions on both sides of 0x03, and zero.
    QTest::newRow("0x02") << char(0x02);
    QTest::newRow("0x04") << char(0x04);
    QTest::newRow("0x00") << char(0x00);
}

void TestStoreCipher::unknownVersion()
{
    QFETCH(char, version);
    StoreCipher cipher(StoreCipher::kStoreKey);
    QByteArray block = cipher.encrypt(QByteArray("data"));
    block[0] = version;
    // ignoreMessage hides the warning, and it fails the test if decrypt does not print exactly
    // this text.
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QCOMPARE(cipher.decrypt(block), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorUnknownVersion));
}

void TestStoreCipher::noKey()
{
    // A default-constructed cipher has no key: encrypt and decrypt both warn, return empty data
    // and set ErrorNoKeySet until setKey is called.
    StoreCipher cipher;
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.encrypt(QByteArray("x")), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoKeySet));
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(cipher.decrypt(QByteArray("\x03\x00\x00", 3)), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoKeySet));
    cipher.setKey(StoreCipher::kStoreKey);
    QCOMPARE(cipher.decrypt(cipher.encrypt(QByteArray("x"))), QByteArray("x"));
}

void TestStoreCipher::everyFlippedByteOfAHashBlockFails()
{
    StoreCipher cipher(StoreCipher::kStoreKey);
    cipher.setCompressionMode(StoreCipher::CompressionAlways);
    cipher.setIntegrityMode(StoreCipher::ProtectionHash);
    const QByteArray block = cipher.encrypt(QByteArray("{\"sentences\": [1, 2, 3]}"));
    // From the third byte on (the body); the random byte too, since the
    // chain carries the change into the hash.
    for (int i = 2; i < block.size(); ++i) {
        // The lowest bit, the highest bit and all bits of each body byte.
        for (char mask : {char(0x01), char(0x80), char(0xFF)}) {
            QByteArray damaged = block;
            damaged[i] = char(damaged[i] ^ mask);
            // A fresh reader for each attempt, so lastError comes from this decrypt alone.
            StoreCipher reader(StoreCipher::kStoreKey);
            QVERIFY2(reader.decrypt(damaged).isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(reader.lastError() == StoreCipher::ErrorIntegrityFailed,
                     qPrintable(QString::number(i)));
        }
    }
}

void TestStoreCipher::sameDataTwiceGivesDifferentBlocks()
{
    StoreCipher cipher(StoreCipher::kStoreKey);
    const QByteArray plain("same data");
    QSet<QByteArray> blocks;
    // The random byte differs between calls (a repeat of 1 in 256 is possible
    // for two calls, so ask a few times).
    for (int i = 0; i < 8; ++i) {
        const QByteArray block = cipher.encrypt(plain);
        QCOMPARE(cipher.decrypt(block), plain);
        blocks.insert(block);
    }
    QVERIFY(blocks.size() > 1);
}

void TestStoreCipher::autoModeKeepsIncompressibleDataPlain()
{
    QByteArray noise(2000, Qt::Uninitialized);
    QRandomGenerator gen(99);
    for (char& c : noise)
        c = char(gen.generate() & 0xFF);
    StoreCipher cipher(StoreCipher::kStoreKey);
    cipher.setCompressionMode(StoreCipher::CompressionAuto);
    cipher.setIntegrityMode(StoreCipher::ProtectionNone);
    const QByteArray plainBlock = cipher.encrypt(noise);
    // Flag bit 0x01 is clear: auto mode stored the noise uncompressed, so the block is 3 + 2000
    // bytes, and the deciphered payload after the random byte is the noise itself.
    QCOMPARE(int(plainBlock.at(1)) & 0x01, 0);
    QCOMPARE(plainBlock.size(), 3 + noise.size());
    QCOMPARE(decipherBody(plainBlock, StoreCipher::kStoreKey).mid(1), noise);

    // 1800 bytes of a repeated pattern, which auto mode does compress.
    const QByteArray text = QByteArray("abcabcabc").repeated(200);
    const QByteArray packed = cipher.encrypt(text);
    QCOMPARE(int(packed.at(1)) & 0x01, 0x01);
    QVERIFY(packed.size() < text.size());
    QCOMPARE(cipher.decrypt(packed), text);
}

void TestStoreCipher::storeWriterUsesCompressionAndHash()
{
    const QByteArray block = StoreCipher::encipherForStore(QByteArray("{\"uuid\":\"x\"}"));
    // The store writer uses flags 0x05, compression plus hash; the hash is the SHA-1 of the
    // compressed bytes, which are in qCompress form.
    QCOMPARE(block.left(2).toHex(), QByteArray("0305"));
    const QByteArray body = decipherBody(block, StoreCipher::kStoreKey).mid(1);
    QCOMPARE(body.left(20), QCryptographicHash::hash(body.mid(20), QCryptographicHash::Sha1));
    QCOMPARE(qUncompress(body.mid(20)), QByteArray("{\"uuid\":\"x\"}"));
}

void TestStoreCipher::truncatedIntegrityValue_data()
{
    QTest::addColumn<char>("flags");
    QTest::addColumn<int>("bodyBytes");
    QTest::newRow("checksum, 1 byte") << char(0x02) << 1;
    QTest::newRow("hash, 19 bytes") << char(0x04) << 19;
    // With both flags set, one body byte is already too short for the 2-byte checksum.
    QTest::newRow("both, checksum wins") << char(0x06) << 1;
}

void TestStoreCipher::truncatedIntegrityValue()
{
    QFETCH(char, flags);
    QFETCH(int, bodyBytes);
    QByteArray block;
    // 1 + bodyBytes: the random byte, then fewer bytes than the integrity value needs (2 for a
    // checksum, 20 for a hash).
    block.append(char(0x03)).append(flags).append(QByteArray(1 + bodyBytes, 'z'));
    StoreCipher cipher(StoreCipher::kStoreKey);
    QCOMPARE(cipher.decrypt(block), QByteArray());
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorIntegrityFailed));
}

void TestStoreCipher::impossibleDeclaredLengthIsCorrupt()
{
    // A compressed payload declaring 2 GB from a few bytes must not make the
    // reader allocate it: it is a corrupt stream, deciphered to nothing.
    StoreCipher cipher(StoreCipher::kStoreKey);
    cipher.setCompressionMode(StoreCipher::CompressionNever);
    cipher.setIntegrityMode(StoreCipher::ProtectionChecksum);
    // qCompress data begins with the expected length as 4 big-endian bytes: 7F FF FF F0 is
    // 2147483632, against 8 bytes present. Enciphering these bytes uncompressed with a checksum
    // gives them a valid integrity value, so the expected warning shows that decryption reaches
    // decompression.
    QByteArray block = cipher.encrypt(QByteArray("\x7f\xff\xff\xf0xyzw", 8));
    // Mark it compressed: the flags byte is outside the enciphered body.
    block[1] = char(block[1] | 0x01);
    QTest::ignoreMessage(QtWarningMsg,
                         "Compressed data declares 2147483632 bytes from 8: corrupt.");
    QCOMPARE(cipher.decrypt(block), QByteArray());
    // The bound reports corruption only through the warning and empty data; lastError stays
    // ErrorNoError.
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));
}

void TestStoreCipher::fuzzFoundBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    // Compressed, no integrity value, declaring about 2 GB of plain data:
    // found by the decipher fuzz target (as an allocation of 2 GB) when the
    // declared length was not bounded.
    QTest::newRow("declares 2 GB") << QByteArray::fromBase64("A+nZwVJS3PqZctF1zQv/tcvHCz3ndw==");
}

void TestStoreCipher::fuzzFoundBlocks()
{
    QFETCH(QByteArray, block);
    // The bound refuses the stream before anything is allocated for it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Compressed data declares \\d+ bytes"));
    StoreCipher cipher(StoreCipher::kStoreKey);
    QCOMPARE(cipher.decrypt(block), QByteArray());
    // As above, a refused stream leaves lastError at ErrorNoError.
    QCOMPARE(cipher.lastError(), int(StoreCipher::ErrorNoError));
}

// Only a QCoreApplication is created, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestStoreCipher)
#include "tst_storecipher.moc"
