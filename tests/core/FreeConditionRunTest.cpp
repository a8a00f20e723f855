// Every statement that runs the publisher's free condition (the count, the target list,
// the recording of the recipients, the dry run, the history's target list and the
// condition check) goes through one door: read-only, kept inside its parentheses, within
// its step budget and length limit, and stopped when the publisher cancels.

#include "history/History.h"
#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "sending/ConditionText.h"
#include "sending/Conditions.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "store/Store.h"
#include "support/QuietReporter.h"
#include "support/TestHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// One way a free condition reaches the store: the error text it ended with, or empty
// when the statement ran.
struct Path {
    const char* name;
    std::function<QString(const TargetClause& clause, const QString& sql, const CancelFlag* cancel)> run;
};

template <typename F>
QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const StoreError& e) {
        return e.text();
    }
    return {};
}

class FreeConditionRunTest : public ::testing::Test {
protected:
    test::TempStore store;
    QTemporaryDir dryRun;

    void SetUp() override
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        record.fieldNames = DefaultFieldNames();
        ASSERT_EQ(InsertMagazine(record), 1);
        for (int i = 1; i <= 4; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            v.paused = i == 4;
            InsertMember(1, v, u"20240101"_qs);
        }
    }

    static TargetClause Clause(const QString& sql)
    {
        ConditionInputs in;
        in.condition = kFreeCondition;
        in.freeSql = sql;
        in.freeDisplay = sql;
        return BuildTargetClause(in, 1, DefaultFieldNames()).clause;
    }

    std::vector<Path> Paths()
    {
        return {
            {"count", [](const TargetClause& c, const QString&, const CancelFlag* cancel) {
                 return ErrorOf([&] { CountTargets(c, cancel); });
             }},
            {"targets", [](const TargetClause& c, const QString&, const CancelFlag* cancel) {
                 return ErrorOf([&] { ForEachTarget(c, [](const TargetRow&) {}, cancel); });
             }},
            {"history's target list", [](const TargetClause& c, const QString&, const CancelFlag* cancel) {
                 return ErrorOf([&] { TargetList(1, c, cancel); });
             }},
            {"dry run", [this](const TargetClause& c, const QString&, const CancelFlag*) {
                 test::QuietReporter reporter;
                 return ErrorOf([&] {
                     DryRunIssue(1, c, u"件名"_qs, u"本文"_qs, DryRunChannelFactory(dryRun.path()), reporter);
                 });
             }},
            {"recording", [](const TargetClause& c, const QString&, const CancelFlag* cancel) {
                 // Refused with the store's reason, and nothing may be recorded.
                 const auto rows = [] {
                     return SelectInteger(u"select count(*) from MagInfo"_qs)
                            + SelectInteger(u"select count(*) from MagHist"_qs);
                 };
                 const qint64 before = rows();
                 IssueToRecord issue;
                 issue.magIdx = 1;
                 issue.target.clause = c;
                 issue.subject = u"件名"_qs;
                 issue.body = u"本文"_qs;
                 const QString error = ErrorOf([&] { RecordIssue(issue, QDateTime::currentDateTime(), cancel); });
                 if (!error.isEmpty() && rows() != before)
                     return QString(u"(recorded in part) "_qs + error);
                 return error;
             }},
            {"condition check", [](const TargetClause&, const QString& sql, const CancelFlag* cancel) {
                 QString text;
                 const QString error = ErrorOf([&] { text = CheckCondition(sql, cancel).message; });
                 return error.isEmpty() ? text : error;
             }},
        };
    }
};

TEST_F(FreeConditionRunTest, EveryPathRefusesWhatAConditionMustNotDo)
{
    struct Case {
        QString sql;
        QString messagePart;
        const char* fault;
    };
    const Case cases[] = {
        {u"U.UserIdx in (select cid + 1 from pragma_table_info('MagUser'))"_qs, u"not authorized"_qs,
         "a pragma read through its table function"},
        {u"1 = 1) or (1 = 1"_qs, u"「)」に対応する「(」がありません。"_qs,
         "a condition leaving its parentheses would select paused members"},
        {u"U.Flg1 = 0 -- and the rest"_qs, u"コメント"_qs, "a comment, whatever it would hide"},
    };
    for (const Case& c : cases) {
        for (const Path& path : Paths()) {
            const QString error = path.run(Clause(c.sql), c.sql, nullptr);
            EXPECT_FALSE(error.isEmpty()) << c.fault << ": ran through " << path.name;
            EXPECT_TRUE(error.contains(c.messagePart)) << path.name << ": " << error.toStdString();
        }
    }
}

TEST_F(FreeConditionRunTest, EveryPathStopsAConditionPastItsBudget)
{
    struct Case {
        QString sql;
        QString messagePart;
        const char* fault;
        bool everyPath;  // else the count and the recording, each a budget's worth of steps
    };
    const Case cases[] = {
        // Took 552 s and 2 GB for 120 members before it had a limit.
        {u"length(randomblob(1000000000)) > 0"_qs, u"大きすぎます"_qs, "a gigabyte per member", true},
        {u"U.UserIdx > (with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r)"_qs,
         u"上限"_qs, "a query that never ends", false},
    };
    for (const Case& c : cases) {
        for (const Path& path : Paths()) {
            if (!c.everyPath && QString(path.name) != u"count" && QString(path.name) != u"recording")
                continue;
            const QString error = path.run(Clause(c.sql), c.sql, nullptr);
            EXPECT_FALSE(error.isEmpty()) << c.fault << ": ran through " << path.name;
            EXPECT_TRUE(error.contains(c.messagePart)) << path.name << ": " << error.toStdString();
        }
    }
}

TEST_F(FreeConditionRunTest, ACancelStopsItOnEveryPathOfTheWindow)
{
    const CancelFlag cancel{true};
    const QString endless = u"U.UserIdx > (with recursive r(n) as (select 1 union all select n + 1 from r) "
                            u"select count(*) from r)"_qs;
    // The window tells a cancel from a failure by its type.
    EXPECT_THROW(CountTargets(Clause(endless), &cancel), ConditionCancelled);
    EXPECT_THROW(CheckCondition(endless, &cancel), ConditionCancelled);
    for (const Path& path : Paths()) {
        if (QString(path.name) == u"dry run")
            continue;  // the command line's, which has no cancel
        EXPECT_EQ(path.run(Clause(endless), endless, &cancel), ConditionCancelled().text()) << path.name;
    }
}

TEST_F(FreeConditionRunTest, RealConditionsRunUnhindered)
{
    // The budget and the scope stay out of the way of what publishers write.
    const QString sql = u"(U.Flg1 = 0 or U.Count1 >= 0) and mid(U.AddDate,5,4) = '0101' "
                        u"and U.UserIdx not in (select MagUser from MagHist where MagIdx = 1 and MagCnt = 9)"_qs;
    for (const Path& path : Paths()) {
        EXPECT_EQ(path.run(Clause(sql), sql, nullptr), QString()) << path.name;
    }
    EXPECT_EQ(CountTargets(Clause(sql)), 3);
}

}  // namespace
