// Opening a large magazine: reading its members into the list model, sorting the list,
// and a bulk flag change over half of it.
//
//   member_list_bench --make-store FILE [COUNT]   writes a store with one magazine of COUNT
//                                                 members (100000 when not given)
//   member_list_bench --fill-once FILE            opens the store, fills the list once and
//                                                 prints the time that took, then exits
//   YORUKANA_BENCH_STORE=FILE member_list_bench   runs the benchmarks on that store (a
//                                                 fresh one in a temp folder when unset)
//
// bench/member_list_vs_sqlite3.sh sets the fill against the sqlite3 shell on one file.

#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/MemberStore.h"
#include "platform/DateText.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace yorukana;

namespace {

const char16_t* const kFamily[] = {u"佐藤", u"鈴木", u"高橋", u"田中", u"伊藤", u"渡辺", u"山本", u"中村", u"小林", u"加藤",
                                   u"吉田", u"山田", u"佐々木", u"山口", u"松本", u"井上", u"木村", u"林", u"斎藤", u"清水"};
const char* const kFamilyRomaji[] = {"sato",  "suzuki", "takahashi", "tanaka", "ito",  "watanabe", "yamamoto",
                                     "nakamura", "kobayashi", "kato", "yoshida", "yamada", "sasaki", "yamaguchi",
                                     "matsumoto", "inoue", "kimura", "hayashi", "saito", "shimizu"};
const char16_t* const kGiven[] = {u"太郎", u"花子", u"翔太", u"美咲", u"大輔", u"陽菜", u"健一", u"さくら", u"拓也", u"ゆい",
                                  u"ヒロシ", u"ｹﾝｼﾞ"};
const char* const kGivenRomaji[] = {"taro", "hanako", "shota", "misaki", "daisuke", "hina",
                                    "kenichi", "sakura", "takuya", "yui", "hiroshi", "kenji"};
const char* const kDomains[] = {"example.co.jp", "example.ne.jp", "mail.example.jp", "example.com"};

void MakeStore(const QString& path, int count)
{
    QFile::remove(path);
    CreateStore(path);
    OpenStore(path);
    MagazineRecord magazine;
    magazine.name = u"週刊ベンチマーク"_qs;
    magazine.owner = u"発行者"_qs;
    magazine.address = u"publisher@example.jp"_qs;
    magazine.fieldNames = DefaultFieldNames();
    const int magIdx = InsertMagazine(magazine);
    const QDate firstDay(2021, 4, 1);
    const QString issueDays[] = {u"20241201"_qs, u"20241124"_qs, u"20241117"_qs, u"20241110"_qs, u"20241027"_qs};
    Transaction t;
    for (int i = 0; i < count; ++i) {
        const size_t f = size_t(i) % std::size(kFamily), g = size_t(i / 20) % std::size(kGiven);
        MemberValues v;
        v.name = QString::fromUtf16(kFamily[f]) + u' ' + QString::fromUtf16(kGiven[g]);
        v.address = QString::fromLatin1(kFamilyRomaji[f]) + u'.' + QString::fromLatin1(kGivenRomaji[g])
            + QString::number(i) + u'@' + QString::fromLatin1(kDomains[size_t(i) % std::size(kDomains)]);
        if (i % 7 == 0)
            v.url = u"http://www.example.jp/~" + QString::fromLatin1(kFamilyRomaji[f]) + QString::number(i) + u'/';
        v.paused = i % 50 == 0;
        v.flags = {i % 2 == 0, i % 3 == 0, i % 5 == 0};
        v.counters = {qint64(i) * 37 % 100000, qint64(i % 12)};
        // Date 1 as post-send updates leave it: most members got the latest issue, the
        // paused and some others an older one; date 2 mostly unset. Members are numbered
        // in the order they registered, about ninety a day over three years.
        v.dates = {i % 10 == 0 ? issueDays[size_t(i / 10) % std::size(issueDays)] : issueDays[0],
                   i % 4 == 0 ? issueDays[3] : QString()};
        InsertMember(magIdx, v, DateText(firstDay.addDays(i / 90)));
    }
    t.commit();
    CloseStore();
}

QString g_storePath;

void EnsureStore()
{
    if (StoreIsOpen())
        return;
    OpenStore(g_storePath);
}

// FillMemberList's logic: read every member, hand the rows to the model.
void BM_FillMemberList(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    model.setColumns(MemberColumnsFromOrder(QString::fromLatin1(kDefaultMemberOrder)),
                     {u"メンバー名"_qs, u"メールアドレス"_qs});
    for (auto _ : state) {
        model.setRows(ReadMembers(1));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_FillMemberList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same, then every cell of all eleven columns computed once (a view that showed them all).
void BM_FillMemberListAndEveryCell(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    const QList<MemberColumn> all = AllMemberColumns();
    model.setColumns(all, MemberColumnCaptions(all, DefaultFieldNames()));
    for (auto _ : state) {
        model.setRows(ReadMembers(1));
        qsizetype chars = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                chars += model.data(model.index(row, column)).toString().size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_FillMemberListAndEveryCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SortByName(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Count1}, {u"n"_qs, u"c"_qs});
    model.setRows(ReadMembers(1));
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        model.sortByColumn(int(state.range(0)), order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
}
BENCHMARK(BM_SortByName)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One bulk command over 50 000 selected members (every other one).
void BM_SetFlagForMembers50000(benchmark::State& state)
{
    EnsureStore();
    QList<int> selection;
    for (int userIdx = 1; userIdx <= 100000; userIdx += 2)
        selection << userIdx;
    bool on = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SetFlagForMembers(1, 3, on, selection));
        on = !on;
    }
    state.counters["selected"] = double(selection.size());
}
BENCHMARK(BM_SetFlagForMembers50000)->Unit(benchmark::kMillisecond);

// A bulk change over 50 000 selected members, then those rows read again into the list.
void BM_RereadMembers50000(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Flag3}, {u"n"_qs, u"f"_qs});
    model.setRows(ReadMembers(1));
    QList<int> selection;
    for (int userIdx = 1; userIdx <= 100000; userIdx += 2)
        selection << userIdx;
    for (auto _ : state)
        RereadMembers(model, 1, selection);
    state.counters["selected"] = double(selection.size());
}
BENCHMARK(BM_RereadMembers50000)->Unit(benchmark::kMillisecond);

// Removing 50 000 scattered rows (every other one) from a list of 100 000. Only the
// removal from the model is timed; the rows are read again outside the timing.
void BM_RemoveEveryOtherRow(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    model.setColumns({MemberColumn::Name}, {u"n"_qs});
    const std::vector<MemberRow> all = ReadMembers(1);
    QList<int> rows;
    for (int row = 0; row < int(all.size()); row += 2)
        rows << row;
    for (auto _ : state) {
        state.PauseTiming();
        model.setRows(all);
        state.ResumeTiming();
        model.removeRowsAt(rows);
    }
    state.counters["removed"] = double(rows.size());
}
BENCHMARK(BM_RemoveEveryOtherRow)->Unit(benchmark::kMillisecond);

// The same rows removed one at a time from the bottom, as a list without a bulk removal
// would: each removal moves every row below it.
void BM_RemoveEveryOtherRowOneByOne(benchmark::State& state)
{
    EnsureStore();
    MemberListModel model;
    model.setColumns({MemberColumn::Name}, {u"n"_qs});
    const std::vector<MemberRow> all = ReadMembers(1);
    for (auto _ : state) {
        state.PauseTiming();
        model.setRows(all);
        state.ResumeTiming();
        for (int row = int(all.size()) - 2; row >= 0; row -= 2)
            model.removeRowsAt({row});
    }
}
BENCHMARK(BM_RemoveEveryOtherRowOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--make-store") == 0) {
        const int count = argc >= 4 ? std::atoi(argv[3]) : 100000;
        MakeStore(QString::fromLocal8Bit(argv[2]), count);
        std::printf("wrote %d members to %s\n", count, argv[2]);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--fill-once") == 0) {
        QElapsedTimer timer;
        timer.start();
        OpenStore(QString::fromLocal8Bit(argv[2]));
        const qint64 openNs = timer.nsecsElapsed();
        MemberListModel model;
        model.setColumns(MemberColumnsForMagazine(1), {u"メンバー名"_qs, u"メールアドレス"_qs});
        model.setRows(ReadMembers(1));
        const qint64 fillNs = timer.nsecsElapsed() - openNs;
        std::printf("rows=%d open_ms=%.1f fill_ms=%.1f\n", model.rowCount(), openNs / 1e6, fillNs / 1e6);
        // Freeing the rows is no part of opening a magazine (the sqlite3 shell it is set
        // against keeps no rows), so the process ends without it.
        std::fflush(stdout);
        std::_Exit(0);
    }
    QTemporaryDir dir;
    g_storePath = qEnvironmentVariable("YORUKANA_BENCH_STORE");
    if (g_storePath.isEmpty()) {
        g_storePath = dir.filePath(u"bench.db"_qs);
        MakeStore(g_storePath, 100000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
