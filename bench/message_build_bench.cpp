// The one message builder as the send worker drives it, on plain Japanese text that goes
// as ISO-2022-JP: a personal send (a body of about 4 KB with each member's name in it, set,
// addressed and made into bytes, member after member) and one message with the 10 MB body
// of scripts/make_japanese_text.py (YORUKANA_BENCH_TEXT, or bench/data/japanese-10mb.txt
// below the current folder; skipped without it).
//
// Uses only what the builder offered before it chose charsets, so the same file measures
// the builder before and after.

#include "mail/MailMessage.h"
#include "platform/Cp932.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace yorukana;

namespace {

constexpr int kMembers = 1000;

const QStringList& PersonalBodies()
{
    static const QStringList bodies = [] {
        QString paragraph = u"いつもヨルカナ通信をお読みいただき、ありがとうございます。今月は新しい商品のご案内と、"
                            u"春のキャンペーン（4月30日まで）のお知らせをお届けします。詳しくは https://example.jp/ を"
                            u"ご覧ください。ｶﾀｶﾅの店名〜¥も。\r\n"_qs;
        QString body = u"[member name] 様\r\n\r\n"_qs;
        while (body.size() < 2000)  // about 4 KB in CP932
            body += paragraph;
        QStringList out;
        for (int i = 0; i < kMembers; ++i)
            out << QString(body).replace(u"[member name]"_qs, u"山田 太郎"_qs + QString::number(i));
        return out;
    }();
    return bodies;
}

const QDateTime kMoment(QDate(2026, 4, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600);

void BM_PersonalMessages(benchmark::State& state)
{
    const QStringList& bodies = PersonalBodies();
    qint64 bytes = 0;
    for (auto _ : state) {
        MailMessage message;
        message.setFrom({u"ヨルカナ通信 編集部"_qs, u"owner@example.jp"_qs});
        message.setSubject(u"ヨルカナ通信 4月号 春のキャンペーンのお知らせ"_qs);
        for (int i = 0; i < kMembers; ++i) {
            message.setBody(bodies[i]);
            message.setTo({{u"読者様"_qs, u"member" + QString::number(i) + u"@example.jp"}});
            const QByteArray raw = message.bytes(kMoment);
            bytes += raw.size();
            benchmark::DoNotOptimize(raw.constData());
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(kMembers), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PersonalMessages)->Unit(benchmark::kMillisecond);

const QString& LargeBody()
{
    static const QString text = [] {
        const char* path = std::getenv("YORUKANA_BENCH_TEXT");
        QFile file(QString::fromLocal8Bit(path ? path : "bench/data/japanese-10mb.txt"));
        return file.open(QIODevice::ReadOnly) ? FromCp932(file.readAll()) : QString();
    }();
    return text;
}

void BM_LargeMessage(benchmark::State& state)
{
    if (LargeBody().isEmpty()) {
        state.SkipWithError("no bench text: run scripts/make_japanese_text.py");
        return;
    }
    for (auto _ : state) {
        MailMessage message;
        message.setFrom({u"ヨルカナ通信 編集部"_qs, u"owner@example.jp"_qs});
        message.setSubject(u"ヨルカナ通信 4月号"_qs);
        message.setBody(LargeBody());
        message.setTo({{u"読者様"_qs, u"member@example.jp"_qs}});
        const QByteArray raw = message.bytes(kMoment);
        benchmark::DoNotOptimize(raw.constData());
    }
    state.SetBytesProcessed(state.iterations() * LargeBody().size() * 2);
}
BENCHMARK(BM_LargeMessage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
