// What the HTML part costs a personal send, on the builder's side alone: 1 000 members'
// messages made from the issue body the relay benchmark sends (bench/record_issue_bench.cpp:
// the member's name and about 2 KB of Japanese text), as text alone and as text and HTML
// with the built-in standard template. The HTML side is the issue's layout rendered once
// (the Markdown read by md4c) and, for each member, the layout filled in, set on the
// message and made into bytes with both parts.

#include "compose/HtmlBody.h"
#include "compose/HtmlTemplates.h"
#include "mail/MailMessage.h"

#include <QString>

#include <benchmark/benchmark.h>

using namespace yorukana;

namespace {

constexpr int kMembers = 1000;

QString Body()
{
    QString body = u"[member name] 様\r\n"_qs;
    for (int i = 0; i < 20; ++i)
        body += u"今週のお知らせです。ヨルカナの送信速度を測っています。\r\n"_qs;
    return body;
}

const QDateTime kMoment(QDate(2026, 4, 1), QTime(9, 0), Qt::OffsetFromUTC, 9 * 3600);

HtmlIssueFields Fields()
{
    return {u"ベンチマーク号 第1号"_qs, u"週刊ヨルカナ通信"_qs, u"夜加奈 花子"_qs, u"news@example.jp"_qs, u"2026年4月1日"_qs};
}

void Send(benchmark::State& state, bool html)
{
    const QString body = Body();
    const HtmlLayout layout(BuiltInHtmlTemplates().front().text, body, Fields());
    qint64 bytes = 0;
    for (auto _ : state) {
        MailMessage message;
        message.setFrom({u"夜加奈 花子"_qs, u"news@example.jp"_qs});
        message.setSubject(u"ベンチマーク号 第1号"_qs);
        for (int i = 0; i < kMembers; ++i) {
            const QString name = u"会員"_qs + QString::number(i);
            message.setBody(QString(body).replace(u"[member name]"_qs, name));
            if (html) {
                HtmlInsertions values;
                values[size_t(Placeholder::MemberName)].text = name;
                values[size_t(Placeholder::Unsubscribe)] = {
                    u"news@example.jp 宛てに、件名を「unsubscribe 1-"_qs + QString::number(i) + u"-00ff」としてメールをお送りください。",
                    u"mailto:news@example.jp?subject=unsubscribe%201-"_qs + QString::number(i) + u"-00ff"};
                message.setHtml(layout.render(values));
            }
            message.setTo({{QString(), u"member" + QString::number(i) + u"@example.jp"}});
            const QByteArray raw = message.bytes(kMoment);
            bytes += raw.size();
            benchmark::DoNotOptimize(raw.constData());
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(kMembers), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(bytes);
}

void BM_PersonalText(benchmark::State& state)
{
    Send(state, false);
}
BENCHMARK(BM_PersonalText)->Unit(benchmark::kMillisecond);

void BM_PersonalTextAndHtml(benchmark::State& state)
{
    Send(state, true);
}
BENCHMARK(BM_PersonalTextAndHtml)->Unit(benchmark::kMillisecond);

// The issue's layout, made once per send: the template and the body read as Markdown.
void BM_IssueLayout(benchmark::State& state)
{
    const QString body = Body();
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlLayout(BuiltInHtmlTemplates().front().text, body, Fields()).pieces().size());
}
BENCHMARK(BM_IssueLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
