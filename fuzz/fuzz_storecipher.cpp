// Deciphers arbitrary bytes as a stored sentence-data block: must never
// crash, read out of bounds or allocate without bound; a block that
// deciphers must encipher and decipher back to the same data.
#include "content/StoreCipher.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;

    const QByteArray block(reinterpret_cast<const char*>(data), int(size));
    StoreCipher reader(StoreCipher::kStoreKey);
    const QByteArray plain = reader.decrypt(block);
    if (reader.lastError() != StoreCipher::ErrorNoError)
        return 0;

    StoreCipher writer(StoreCipher::kStoreKey);
    writer.setCompressionMode(size % 3);
    writer.setIntegrityMode((size / 3) % 3);
    const QByteArray again = writer.encrypt(plain);
    StoreCipher check(StoreCipher::kStoreKey);
    if (check.decrypt(again) != plain || check.lastError() != StoreCipher::ErrorNoError)
        abort();
    return 0;
}
