// What the sending hours cost the pacer, and what the confirmation's finish estimate costs.
// The gate is asked before every message: without hours it counts the caps' windows; with
// them it also looks at the local clock (a time-zone lookup per conversion), here in
// Asia/Tokyo with 8:00–21:00 and the minutes around the hour kept free. The estimate
// simulates a whole send under the caps and the hours on a standing clock: 100 000
// recipients under 1 000 a day (a hundred days of pauses) and 10 000 under 30 a minute
// within the hours, the shapes a publisher on a shared server meets.

#include "sending/SendPacing.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace yorukana;

namespace {

class StandingClock final : public SendClock {
public:
    QDateTime now() const override { return now_; }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>&) override
    {
        now_ = until;
        return true;
    }
    QDateTime now_ = QDateTime(QDate(2027, 1, 4), QTime(3, 10), Qt::UTC);  // 12:10 in Tokyo
};

// A store of its own for the pacer's reads (the day's sends), empty.
struct EmptyStore {
    EmptyStore()
    {
        qputenv("TZ", "Asia/Tokyo");
        ::tzset();
        CreateStore(dir.filePath(u"Yorukana.db"_qs));
        OpenStore(dir.filePath(u"Yorukana.db"_qs));
    }
    ~EmptyStore() { CloseStore(); }
    QTemporaryDir dir;
};

void Gate(benchmark::State& state, const SendHours& hours)
{
    EmptyStore store;
    StandingClock clock;
    SendPacer pacer({30, 1000, 10000}, hours, clock);
    // A minute's worth sent, so the caps' windows hold something to count.
    for (int i = 0; i < 25; ++i) {
        pacer.handedOver(1);
        clock.now_ = clock.now_.addSecs(2);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pacer.gate(1));
}

void BM_GateWithoutHours(benchmark::State& state)
{
    Gate(state, {});
}
BENCHMARK(BM_GateWithoutHours);

void BM_GateWithHours(benchmark::State& state)
{
    Gate(state, SendHours{true, 8 * 60, 21 * 60, true});
}
BENCHMARK(BM_GateWithHours);

void BM_EstimateDayCap(benchmark::State& state)
{
    EmptyStore store;
    const QDateTime start(QDate(2027, 1, 4), QTime(1, 0), Qt::UTC);
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimateFinish(100000, {0, 0, 1000}, SendHours{true, 8 * 60, 21 * 60, true}, start));
}
BENCHMARK(BM_EstimateDayCap)->Unit(benchmark::kMillisecond);

void BM_EstimateMinuteCapWithinHours(benchmark::State& state)
{
    EmptyStore store;
    const QDateTime start(QDate(2027, 1, 4), QTime(1, 0), Qt::UTC);
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimateFinish(10000, {30, 0, 0}, SendHours{true, 8 * 60, 21 * 60, true}, start));
}
BENCHMARK(BM_EstimateMinuteCapWithinHours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
