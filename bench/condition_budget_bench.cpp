// How much of its step budget a real free condition takes on a large store, so that the
// budget (sending/Conditions.h) can be seen to refuse no real condition.
//
//   condition_budget_bench --make-store FILE MEMBERS ISSUES
//       one magazine of MEMBERS members (flags, counters, dates and addresses varied) and
//       ISSUES issues each sent to every member
//   condition_budget_bench --measure FILE
//       for each condition below: the steps its count, its check and its target list took,
//       the store's budget, and the time; then the steps of recording an issue for everyone
//
// Figures are in bench/RESULTS.md.

#include "mainwindow/Magazines.h"
#include "sending/ConditionText.h"
#include "sending/Conditions.h"
#include "sending/IssueRecord.h"
#include "store/StatementLimits.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace yorukana;

namespace {

// Builds the store in a new file, so the magazine inserted here is its first. MeasureStore counts
// on that: its conditions and target clauses name magazine 1 outright.
void MakeStore(const QString& path, int members, int issues)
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
    // One transaction spans the members, the issues and the recipient rows. It must be committed
    // before CloseStore, or the file would keep the magazine without them.
    Transaction t;
    Query q;
    // Numbers run from 1 to :count, so 3 gives 1, 2, 3. The first row comes before the test, so a
    // count of 0 still makes one member.
    q.add(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < :count)"_qs);
    q.add(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, url, Sleep, Flg1, Flg2, Flg3, Count1, Count2,"_qs);
    q.add(u"UserDate1, UserDate2, AddDate)"_qs);
    // The values decide how many members each condition in MeasureStore finds. The third one needs
    // i % 7 = 0 for the name, i % 60 = 20 for the year 1980 and i % 200 from 1 to 100. The first
    // such member is 1820, whose Count1 is 20, so a smaller store yields no match there.
    q.add(u"select :mag, i, '会員' || i || case i % 7 when 0 then '子' else '' end,"_qs);
    q.add(u"'member' || i || case i % 3 when 0 then '@docomo.ne.jp' when 1 then '@ezweb.ne.jp' else '@example.jp' end,"_qs);
    q.add(u"'', i % 50 = 0, i % 2, i % 3 = 0, 0, i % 200, i % 7,"_qs);
    // Member 100 gets '20000517': 1960 + 40, 1 + 4, 1 + 16. Days stop at 28, so every month has
    // the day.
    q.add(u"printf('%04d%02d%02d', 1960 + i % 60, 1 + i % 12, 1 + i % 28), '', '20210401' from n"_qs);
    q.bind(u":count"_qs, members);
    q.bind(u":mag"_qs, magIdx);
    q.execute();
    // With M members each pass adds M recipient rows, paused members included. Conditions that ask
    // for issue 3 or later, or for three issues, match nobody when fewer than 3 are made.
    for (int c = 1; c <= issues; ++c) {
        Query info;
        info.add(u"insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL)"_qs);
        info.add(u"values (:mag, :cnt, '2024/04/01 10:00:00', :count, '無条件', '件名', '本文', '')"_qs);
        info.bind(u":mag"_qs, magIdx);
        info.bind(u":cnt"_qs, c);
        info.bind(u":count"_qs, members);
        info.execute();
        Query hist;
        hist.add(u"insert into MagHist (MagIdx, MagCnt, MagUser, SendComplete)"_qs);
        hist.add(u"select MagIdx, :cnt, UserIdx, 1 from MagUser where MagIdx = :mag"_qs);
        hist.bind(u":mag"_qs, magIdx);
        hist.bind(u":cnt"_qs, c);
        hist.execute();
    }
    t.commit();
    CloseStore();
}

struct Measured {
    qint64 steps = 0;
    qint64 ms = 0;
    QString error;
};

// Runs one piece of work and returns its cost, also when it fails with an Error.
template <typename F>
Measured Measure(F&& run)
{
    Measured m;
    QElapsedTimer timer;
    timer.start();
    // An outer scope without a budget of its own: the scope of the condition inside it
    // adds its steps here when it ends.
    StatementLimits outer(std::numeric_limits<qint64>::max() / 2, std::numeric_limits<int>::max());
    // An exception unwinds the scopes inside run() before the handler starts, so the steps of work
    // that was stopped midway are already in outer when they are read below.
    try {
        run();
    } catch (const Error& e) {
        m.error = e.text();
    }
    m.steps = outer.stepsTaken();
    m.ms = timer.elapsed();
    return m;
}

void Print(const char* what, const QString& sql, const Measured& m, qint64 budget)
{
    std::printf("%-12s steps=%12lld  %5.2f%% of budget  %6lld ms  %s%s%s\n", what, static_cast<long long>(m.steps),
                100.0 * double(m.steps) / double(budget), static_cast<long long>(m.ms), qPrintable(sql),
                m.error.isEmpty() ? "" : "  ERROR: ", qPrintable(m.error));
}

// Prints three lines for each condition, then one for recording an issue. A failure shows only as
// ERROR text in its line; the return value stays 0.
int MeasureStore(const QString& path)
{
    OpenStore(path);
    // Read once, before anything is recorded, so every percentage below has the same base.
    const qint64 budget = ConditionStepBudget();
    std::printf("members=%lld recipient_rows=%lld store_kib=%lld budget=%lld\n",
                static_cast<long long>(SelectInteger(u"select count(*) from MagUser"_qs)),
                static_cast<long long>(SelectInteger(u"select count(*) from MagHist"_qs)),
                static_cast<long long>(QFile(path).size() / 1024), static_cast<long long>(budget));
    // Conditions a publisher writes in the editor, as their SQL forms.
    const QString conditions[] = {
        u"U.Flg1 = 1 AND mid(U.UserDate1,5,4) >= '0405'"_qs,
        u"U.Count1 >= 10 OR U.Flg2 = 1"_qs,
        u"mid(U.UserDate1,1,4) = '1980' and U.Count1 between 1 and 100 and U.UserName like '%子'"_qs,
        u"U.UserAdrs like '%@docomo.ne.jp' or U.UserAdrs like '%@ezweb.ne.jp'"_qs,
        u"U.UserIdx in (select MagUser from MagHist where MagIdx = 1 and MagCnt = 3)"_qs,
        u"U.UserIdx not in (select MagUser from MagHist where MagIdx = 1)"_qs,
        u"exists (select 1 from MagHist H where H.MagIdx = U.MagIdx and H.MagUser = U.UserIdx and H.MagCnt >= 3)"_qs,
        u"(select count(*) from MagHist H where H.MagIdx = U.MagIdx and H.MagUser = U.UserIdx) >= 3"_qs,
        u"U.UserIdx in (select H.MagUser from MagHist H, MagInfo I where H.MagIdx = 1 and I.MagIdx = H.MagIdx "
        u"and I.MagCnt = H.MagCnt and I.AddDate >= '2024/01/01' group by H.MagUser having count(*) >= 2)"_qs,
    };
    qint64 most = 0;
    for (const QString& sql : conditions) {
        ConditionInputs in;
        in.condition = kFreeCondition;
        in.freeSql = sql;
        // Built outside Measure, so only running the clause is counted. The count and the target
        // list share this one clause, while the check gets the bare SQL.
        const TargetClause clause = BuildTargetClause(in, 1, DefaultFieldNames()).clause;
        const Measured count = Measure([&] { CountTargets(clause); });
        // CheckCondition reports a refusal in its result, but Measure learns of failures only from
        // exceptions, so the refusal is thrown.
        const Measured check = Measure([&] {
            const ConditionCheck c = CheckCondition(sql);
            if (!c.valid)
                throw StoreError(c.message);
        });
        // The callback drops each row, which leaves the cost of fetching the targets alone.
        const Measured list = Measure([&] { ForEachTarget(clause, [](const TargetRow&) {}); });
        Print("count", sql, count, budget);
        Print("check", sql, check, budget);
        Print("targets", sql, list, budget);
        most = std::max({most, count.steps, check.steps, list.steps});
    }
    // Recording comes last because it adds recipient rows: the conditions above are measured on
    // the history as it was opened. A further run on the same file starts with one more issue.
    IssueToRecord issue;
    issue.magIdx = 1;
    ConditionInputs everyone;
    everyone.condition = kFreeCondition;
    everyone.freeSql = u"1 = 1"_qs;
    issue.target = BuildTargetClause(everyone, 1, DefaultFieldNames());
    issue.subject = u"件名"_qs;
    issue.body = u"本文"_qs;
    // Declared outside the lambda so the number survives it. If RecordIssue throws, it stays 0 and
    // the line shows issue 0 beside the error.
    int magCnt = 0;
    const Measured record = Measure([&] { magCnt = RecordIssue(issue); });
    Print("record", everyone.freeSql + u" (issue " + QString::number(magCnt) + u')', record, budget);
    most = std::max(most, record.steps);
    std::printf("most steps %lld = %.2f%% of the budget\n", static_cast<long long>(most),
                100.0 * double(most) / double(budget));
    CloseStore();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The argument count must match exactly, the program name included. Text that is no number
    // becomes 0 through atoi, which makes one member or no issues.
    if (argc == 5 && std::strcmp(argv[1], "--make-store") == 0) {
        MakeStore(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return MeasureStore(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: condition_budget_bench --make-store FILE MEMBERS ISSUES | --measure FILE\n");
    return 2;
}
