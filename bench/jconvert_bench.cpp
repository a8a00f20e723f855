// The body of a message on its way to the wire, over 10 MB of Japanese text: conversion to
// ISO-2022-JP (also of the text with IBM extension characters in it), Base64 in lines, and
// both together, from CP932 bytes as iconv reads them; then the whole body form from a
// QString as the send worker holds it.
//
// The text comes from scripts/make_japanese_text.py; its path is YORUKANA_BENCH_TEXT, or
// bench/data/japanese-10mb.txt below the current folder. bench/jconvert_vs_iconv.sh runs
// this next to iconv and base64.

#include "mail/jconvert.h"
#include "platform/Cp932.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace yorukana;

namespace {

const QByteArray& Text()
{
    static const QByteArray text = [] {
        const char* path = std::getenv("YORUKANA_BENCH_TEXT");
        QFile file(QString::fromLocal8Bit(path ? path : "bench/data/japanese-10mb.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return text;
}

// The same text with every hundredth double-byte character made 髙 of the IBM extensions
// (0xFBFC), which mail carries as its code in row 92: the text that takes the mend.
const QByteArray& TextWithExtensions()
{
    static const QByteArray text = [] {
        QByteArray t = Text();
        int pairs = 0;
        for (qsizetype i = 0; i + 1 < t.size();) {
            const auto b = static_cast<unsigned char>(t[i]);
            if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
                ++i;
                continue;
            }
            if (++pairs % 100 == 0) {
                t[i] = char(0xFB);
                t[i + 1] = char(0xFC);
            }
            i += 2;
        }
        return t;
    }();
    return text;
}

bool HaveText(benchmark::State& state)
{
    if (Text().isEmpty()) {
        state.SkipWithError("no text: run scripts/make_japanese_text.py or set YORUKANA_BENCH_TEXT");
        return false;
    }
    return true;
}

void BM_SjisToIso2022jp(benchmark::State& state)
{
    if (!HaveText(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(SjisToIso2022jp(Text()));
    state.SetBytesProcessed(state.iterations() * Text().size());
}
BENCHMARK(BM_SjisToIso2022jp)->Unit(benchmark::kMillisecond);

void BM_SjisToIso2022jpWithExtensions(benchmark::State& state)
{
    if (!HaveText(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(SjisToIso2022jp(TextWithExtensions()));
    state.SetBytesProcessed(state.iterations() * TextWithExtensions().size());
}
BENCHMARK(BM_SjisToIso2022jpWithExtensions)->Unit(benchmark::kMillisecond);

void BM_EncodeBase64Lines(benchmark::State& state)
{
    if (!HaveText(state))
        return;
    const QByteArray iso2022jp = SjisToIso2022jp(Text());
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeBase64Lines(iso2022jp));
    state.SetBytesProcessed(state.iterations() * iso2022jp.size());
}
BENCHMARK(BM_EncodeBase64Lines)->Unit(benchmark::kMillisecond);

// The work of `iconv -f CP932 -t ISO-2022-JP | base64 -w 76`, and the line ends.
void BM_BodyFromCp932(benchmark::State& state)
{
    if (!HaveText(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeBody(QByteArrayView(Text())));
    state.SetBytesProcessed(state.iterations() * Text().size());
}
BENCHMARK(BM_BodyFromCp932)->Unit(benchmark::kMillisecond);

// EncodeBody as sending calls it, from a QString: CP932 first.
void BM_EncodeBody(benchmark::State& state)
{
    if (!HaveText(state))
        return;
    const QString body = FromCp932(Text());
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeBody(QStringView(body)));
    state.SetBytesProcessed(state.iterations() * Text().size());
}
BENCHMARK(BM_EncodeBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
