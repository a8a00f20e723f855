// The history of a magazine with a million recipient rows: reading one issue's recipients
// for the history dialog, and deleting the history up to a date (one transaction).
//
//   history_bench --make-store FILE [MEMBERS]   writes a store with one magazine of MEMBERS
//                                               members (1000000 when not given), one issue
//                                               sent to all of them and four smaller ones
//   YORUKANA_BENCH_STORE=FILE history_bench     runs the benchmarks on that store (a fresh
//                                               one in a temp folder when unset)
//
// The deletion benchmark works on a copy of the store made before each run, outside the
// timing.

#include "history/History.h"
#include "history/MemberLines.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace yorukana;

namespace {

QString storePath;
QTemporaryDir* scratch = nullptr;

void MakeStore(const QString& path, int members)
{
    QFile::remove(path);
    CreateStore(path);
    OpenStore(path);
    Transaction t;
    ExecuteSql(u"insert into Magzine (MagIdx, MagName, Owner, Adrs, Atena) "
               u"values (1, '週刊ベンチマーク', '発行者', 'publisher@example.jp', '読者')"_qs);
    // Members with Japanese names and distinct addresses, numbered 1..members.
    Query q;
    q.add(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < :count)"_qs);
    q.add(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Sleep, Flg1, AddDate)"_qs);
    q.add(u"select 1, i, '山田 太郎' || i, 'yamada.taro' || i || '@example.co.jp', i % 50 = 0, i % 2,"_qs);
    q.add(u"'20240101' from n"_qs);
    q.bind(u":count"_qs, members);
    q.execute();
    // Issue 1 went to every member; issues 2-5 to a tenth each, on later days.
    for (int issue = 1; issue <= 5; ++issue) {
        Query info;
        info.add(u"insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL)"_qs);
        info.add(u"values (1, :cnt, :date, 0, '無条件', :title, '本文', '')"_qs);
        info.bind(u":cnt"_qs, issue);
        info.bind(u":date"_qs, QString(u"2024/04/0" + QString::number(issue) + u" 09:00:00"));
        info.bind(u":title"_qs, QString(u"第" + QString::number(issue) + u"号"));
        info.execute();
        Query hist;
        hist.add(u"insert into MagHist (MagIdx, MagCnt, MagUser)"_qs);
        hist.add(u"select 1, :cnt, UserIdx from MagUser where MagIdx = 1 and (:cnt = 1 or UserIdx % 10 = :cnt)"_qs);
        hist.bind(u":cnt"_qs, issue);
        hist.execute();
    }
    ExecuteSql(u"update MagInfo set SendCnt = (select count(*) from MagHist H where H.MagCnt = MagInfo.MagCnt)"_qs);
    t.commit();
    CloseStore();
}

void BM_IssueRecipients(benchmark::State& state)
{
    OpenStore(storePath);
    qsizetype rows = 0;
    for (auto _ : state) {
        MemberLinesModel model;
        IssueRecipientList list = IssueRecipients(1, 1);
        rows = list.lines.size();
        model.setLines(std::move(list.lines));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(rows);
    CloseStore();
}
BENCHMARK(BM_IssueRecipients)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteHistoryUpTo(benchmark::State& state)
{
    const QString copy = scratch->filePath(u"copy.db"_qs);
    int deletedRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloseStore();
        QFile::remove(copy);
        QFile::remove(copy + u"-wal");
        QFile::remove(copy + u"-shm");
        if (!QFile::copy(storePath, copy)) {
            state.SkipWithError("cannot copy the store");
            return;
        }
        OpenStore(copy);
        state.ResumeTiming();
        // Up to the day of the newest issue: every issue and every recipient row goes.
        deletedRows = DeleteHistoryUpTo(1, QDate(2024, 4, 5)).recipients;
    }
    state.counters["recipient rows"] = double(deletedRows);
    CloseStore();
}
BENCHMARK(BM_DeleteHistoryUpTo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--make-store") == 0) {
        MakeStore(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 1000000);
        return 0;
    }
    QTemporaryDir dir;
    scratch = &dir;
    storePath = qEnvironmentVariable("YORUKANA_BENCH_STORE");
    if (storePath.isEmpty()) {
        storePath = dir.filePath(u"history.db"_qs);
        std::fprintf(stderr, "making a store of 1000000 members in %s\n", qPrintable(storePath));
        MakeStore(storePath, 1000000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
