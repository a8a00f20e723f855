// Recording an issue with its recipient rows, and the post-send updates.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "sending/IssueRecord.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Checks the SQL text built from the post-send choices, then the recording of an issue against a
// temporary store. The fixture fills that store with two magazines and five members, and the tests
// build an issue whose recipient count comes from running its own target clause. RecordIssue
// writes MagInfo and MagHist, which the tests read back with plain SQL. For the updates, a clause
// is parsed and applied to a range of MagHist rowids, so recording has to come first.
TEST(UpdateClause, ChosenAssignmentsInOrderJoinedWithoutSpaces)
{
    const QDate day(2024, 4, 5);
    struct Case {
        PostSendChoices choices;
        const char16_t* clause;
    };
    // The choices are positional: flg1, flg2, flg3, Count1, Count2, UserDate1, UserDate2. With the
    // fifth alone true the clause is the Count2 increment; with nothing chosen it is empty,
    // without even the word set.
    const Case cases[] = {
        {{}, u""},
        {{false, false, false, false, true, false, false}, u"set Count2 = Count2 + 1"},
        {{true, false, false, false, false, false, true}, u"set flg1 = 1,UserDate2 = \"20240405\""},
        {{true, true, true, true, true, true, true},
         u"set flg1 = 1,flg2 = 1,flg3 = 1,Count1 = Count1 + 1,Count2 = Count2 + 1,UserDate1 = \"20240405\","
         u"UserDate2 = \"20240405\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildUpdateClause(c.choices, day), QString::fromUtf16(c.clause));
}

class IssueRecordTest : public ::testing::Test {
protected:
    // Constructed before SetUp runs, so the store functions, which take no store argument, have a
    // database to work on.
    test::TempStore store;

    // Leaves magazine 1 with members 1 to 4 and magazine 2 with a single member, also numbered 1.
    // The tests name these numbers directly, so the order of the inserts matters.
    void SetUp() override
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        record.fieldNames = DefaultFieldNames();
        InsertMagazine(record);
        record.name = u"月刊"_qs;
        InsertMagazine(record);
        for (int i = 1; i <= 4; ++i) {
            MemberValues v;
            v.address = u"m" + QString::number(i) + u"@example.jp";
            // Member 4 is paused, so the default target in magazine 1 finds three members, not
            // four.
            v.paused = i == 4;
            InsertMember(1, v, u"20240101"_qs);
        }
        MemberValues other;
        other.address = u"other@example.jp"_qs;
        InsertMember(2, other, u"20240101"_qs);
    }

    static IssueToRecord Issue(int condition = 1)
    {
        ConditionInputs in;
        in.condition = condition;
        in.date = QDate(2024, 4, 5);
        IssueToRecord issue;
        issue.magIdx = 1;
        issue.target = BuildTargetClause(in, 1, DefaultFieldNames());
        // Counted with the same clause that later selects the recipients, so SendCnt and the
        // number of MagHist rows can be expected to agree.
        issue.count = CountTargets(issue.target.clause);
        issue.subject = u"件名 'quoted' \"too\""_qs;
        // Mixes LF and CR LF with both kinds of quotes because the stored body rewrites them: '
        // becomes \~, " becomes \^ and a lone LF becomes CR LF.
        issue.body = u"It's a \"body\"\nline two\r\nend"_qs;
        return issue;
    }

    static qint64 Count(const QString& sql) { return SelectInteger(sql); }
    // Reads the first column of the first row without testing for an empty result, so the query
    // has to return a row.
    static QString SelectText(const QString& sql)
    {
        Query q;
        q.setText(sql);
        q.open();
        return q.text(0);
    }
};

TEST_F(IssueRecordTest, RecordsTheIssueRowAndOneRecipientRowPerTarget)
{
    IssueToRecord issue = Issue();
    issue.choices = {true, false, false, false, true, false, false};
    const QDateTime now(QDate(2024, 4, 5), QTime(9, 8, 7));
    ASSERT_EQ(RecordIssue(issue, now), 1);

    Query q;
    q.add(u"select MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL from MagInfo"_qs);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.integer(0), 1);
    EXPECT_EQ(q.integer(1), 1);
    EXPECT_EQ(q.text(2), u"2024/04/05 09:08:07"_qs);
    EXPECT_EQ(q.integer(3), 3);
    EXPECT_EQ(q.text(4), u"無条件"_qs);
    EXPECT_EQ(q.text(5), issue.subject);  // the subject is stored unescaped
    EXPECT_EQ(q.text(6), u"It\\~s a \\^body\\^\r\nline two\r\nend"_qs);
    EXPECT_EQ(q.text(7), u"set flg1 = 1,Count2 = Count2 + 1"_qs);
    q.close();

    // The two counts belong together: three rows match members 1 to 3 and three exist in total,
    // which leaves none for paused member 4.
    EXPECT_EQ(Count(u"select count(*) from MagHist where MagIdx = 1 and MagCnt = 1 and MagUser in (1, 2, 3)"_qs), 3);
    EXPECT_EQ(Count(u"select count(*) from MagHist"_qs), 3);
    EXPECT_EQ(Count(u"select count(*) from MagHist where SendComplete = 1"_qs), 0);
}

TEST_F(IssueRecordTest, IssueNumbersRunAcrossMagazines)
{
    // Magazine 2 already holds issue 7, so the next issue of magazine 1 gets 8, one past the
    // highest number in the table.
    ExecuteSql(u"insert into MagInfo (MagIdx, MagCnt, SendCnt) values (2, 7, 0)"_qs);
    EXPECT_EQ(RecordIssue(Issue()), 8);
    EXPECT_EQ(RecordIssue(Issue()), 9);
}

TEST_F(IssueRecordTest, ConditionSelectingNobodyStillRecordsAnEmptyIssue)
{
    IssueToRecord issue = Issue();
    ConditionInputs in;  // flag 3 on: nobody has it
    in.condition = 4;
    in.choice = 2;
    issue.target = BuildTargetClause(in, 1, DefaultFieldNames());
    issue.count = CountTargets(issue.target.clause);
    EXPECT_EQ(issue.count, 0);
    EXPECT_EQ(RecordIssue(issue), 1);
    EXPECT_EQ(Count(u"select SendCnt from MagInfo where MagCnt = 1"_qs), 0);
    EXPECT_EQ(Count(u"select count(*) from MagHist"_qs), 0);
}

TEST_F(IssueRecordTest, AFailingRecipientInsertLeavesNothingRecorded)
{
    IssueToRecord issue = Issue();
    // The count was taken before the clause is spoiled, so the unknown column first fails inside
    // RecordIssue.
    issue.target.clause.text += u" and U.NoSuchColumn = 1";
    EXPECT_THROW(RecordIssue(issue), StoreError);
    EXPECT_EQ(Count(u"select count(*) from MagInfo"_qs), 0);
    EXPECT_EQ(Count(u"select count(*) from MagHist"_qs), 0);
}

TEST_F(IssueRecordTest, PostSendUpdatesReachEveryRecipientAndNobodyElse)
{
    IssueToRecord issue = Issue();
    issue.choices = {true, false, true, true, false, false, true};
    ASSERT_EQ(RecordIssue(issue, QDateTime(QDate(2024, 4, 5), QTime(23, 59))), 1);
    ExecuteSql(u"update MagUser set Count1 = 2147483647 where MagIdx = 1 and UserIdx = 2"_qs);
    ExecuteSql(u"update MagUser set Count1 = -4 where MagIdx = 1 and UserIdx = 3"_qs);

    const QString clause = SelectText(u"select UpdateSQL from MagInfo where MagCnt = 1"_qs);
    const std::optional<PostSendUpdate> update = PostSendUpdate::parse(clause);
    ASSERT_TRUE(update);
    // MagHist holds just this issue, so its lowest and highest rowid span all three recipients.
    update->apply(1, 1, Count(u"select min(rowid) from MagHist"_qs), Count(u"select max(rowid) from MagHist"_qs));

    struct Expect {
        int mag, user;
        qint64 flg1, flg2, flg3, count1;
        const char16_t* date2;
    };
    // The choices were flg1, flg3, Count1 and UserDate2, so flg2 stays 0 even for recipients.
    // Member 3 starts at -4 and shows that a negative count is raised like any other.
    const Expect expected[] = {
        {1, 1, 1, 0, 1, 1, u"20240405"},
        {1, 2, 1, 0, 1, 2147483647, u"20240405"},  // stays at the 32-bit top
        {1, 3, 1, 0, 1, -3, u"20240405"},
        {1, 4, 0, 0, 0, 0, u""},  // paused: no recipient row
        {2, 1, 0, 0, 0, 0, u""},  // another magazine's member with the same number
    };
    for (const Expect& e : expected) {
        Query q;
        // typeof tells how SQLite stored the value; a count that had turned into a real could
        // still read back as the same number.
        q.add(u"select Flg1, Flg2, Flg3, Count1, UserDate2, typeof(Count1) from MagUser where MagIdx = :m and UserIdx = :u"_qs);
        q.bind(u":m"_qs, e.mag);
        q.bind(u":u"_qs, e.user);
        q.open();
        // Labels a failure with both numbers: 103 is member 3 of magazine 1.
        SCOPED_TRACE(e.mag * 100 + e.user);
        EXPECT_EQ(q.integer(0), e.flg1);
        EXPECT_EQ(q.integer(1), e.flg2);
        EXPECT_EQ(q.integer(2), e.flg3);
        EXPECT_EQ(q.integer(3), e.count1);
        EXPECT_EQ(q.text(4), QString::fromUtf16(e.date2));
        EXPECT_EQ(q.text(5), u"integer"_qs);
    }
}

TEST_F(IssueRecordTest, AClauseNotWrittenByTheProgramIsRefused)
{
    // Refused in turn for an unknown column, an unknown column after a valid assignment, a missing
    // set, a counter taken from another counter, and a date without eight digits.
    for (const char16_t* clause : {u"set Sleep = 1", u"set flg1 = 1,UserName = 'x'", u"flg1 = 1",
                                   u"set Count1 = Count2 + 1", u"set UserDate1 = \"2024\""})
        EXPECT_FALSE(PostSendUpdate::parse(QString::fromUtf16(clause))) << QString::fromUtf16(clause).toStdString();
    // An empty clause is valid and gives an update with nothing to do, while a refused one gives
    // no value at all.
    const std::optional<PostSendUpdate> none = PostSendUpdate::parse({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The changes reach only the rows of the range given: a resumed send changes only the
// members it tries.
TEST_F(IssueRecordTest, PostSendUpdatesReachOnlyTheRowsOfTheRange)
{
    IssueToRecord issue = Issue();
    issue.choices = {false, false, false, true};
    ASSERT_EQ(RecordIssue(issue), 1);
    const qint64 first = Count(u"select min(rowid) from MagHist"_qs);
    // The range includes both ends, so the same rowid twice means one row: the second recipient,
    // member 2.
    PostSendUpdate::parse(u"set Count1 = Count1 + 1"_qs)->apply(1, 1, first + 1, first + 1);
    EXPECT_EQ(SelectText(u"select group_concat(Count1, ',') from (select Count1 from MagUser where MagIdx = 1 order by UserIdx)"_qs),
              u"0,1,0,0"_qs);
}

}  // namespace
