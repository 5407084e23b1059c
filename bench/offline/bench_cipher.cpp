// Stored-data cipher throughput on 1 MB and 20 MB of sentence-like text, as
// the download pipeline writes it (compression always, SHA-1) and reads it
// back, against bare qCompress(…, 9) / qUncompress of the same data in the
// same run. Bytes processed are the plain bytes; times are CPU times (one
// thread), which a machine shared with other work disturbs less.
#include "content/StoreCipher.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

// JSON-like sentence data with varied words, so it compresses like the real
// thing (about 4:1), not like a repeated pattern.
QByteArray sentenceData(int bytes)
{
    static const char* words[] = {"je",    "me",   "lève",   "tous",   "les",  "jours",
                                  "à",     "sept", "heures", "prends", "un",   "café",
                                  "avant", "de",   "partir", "train",  "gare", "billet",
                                  "我",    "每天", "起床",   "喝",     "咖啡", "出发"};
    QRandomGenerator gen(2026);
    QByteArray out;
    out.reserve(bytes + 256);
    out += "{\"sentences\":[";
    int index = 0;
    while (out.size() < bytes) {
        out += "{\"index\":" + QByteArray::number(index) +
               ",\"start\":" + QByteArray::number(500 + index * 2659) + ",\"fr\":\"";
        const int n = 6 + int(gen.bounded(10));
        for (int i = 0; i < n; ++i) {
            out += words[gen.bounded(int(sizeof(words) / sizeof(words[0])))];
            out += ' ';
        }
        out += "\"},";
        ++index;
    }
    out.truncate(bytes);
    return out;
}

const QByteArray& data(int megabytes)
{
    static QByteArray one = sentenceData(1 << 20);
    static QByteArray twenty = sentenceData(20 << 20);
    return megabytes == 1 ? one : twenty;
}

void BM_CipherEncrypt(benchmark::State& state)
{
    const QByteArray& plain = data(int(state.range(0)));
    for (auto _ : state) {
        QByteArray block = StoreCipher::encipherForStore(plain);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

void BM_BareCompress(benchmark::State& state)
{
    const QByteArray& plain = data(int(state.range(0)));
    for (auto _ : state) {
        QByteArray packed = qCompress(plain, 9);
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

void BM_CipherDecrypt(benchmark::State& state)
{
    const QByteArray& plain = data(int(state.range(0)));
    const QByteArray block = StoreCipher::encipherForStore(plain);
    for (auto _ : state) {
        StoreCipher cipher(StoreCipher::kStoreKey);
        QByteArray back = cipher.decrypt(block);
        if (back.size() != plain.size())
            state.SkipWithError("decipher failed");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

void BM_BareUncompress(benchmark::State& state)
{
    const QByteArray& plain = data(int(state.range(0)));
    const QByteArray packed = qCompress(plain, 9);
    for (auto _ : state) {
        QByteArray back = qUncompress(packed);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size());
}

} // namespace

BENCHMARK(BM_CipherEncrypt)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCompress)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherDecrypt)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUncompress)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
