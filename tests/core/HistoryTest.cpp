// The issue history: the list, the decoded bodies, the recipient and target lists and
// pruning up to a date.

#include "history/History.h"
#include "history/MemberLines.h"
#include "members/MemberStore.h"
#include "store/Store.h"
#include "support/IssueRows.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace yorukana;
using test::AddIssue;
using test::AddTestMember;

namespace {

// Calls the history functions directly on a temporary store filled by AddIssue and AddTestMember,
// without the command line. The first tests read back what was recorded: the order of the list,
// the decoded bodies, the recipients of an issue and the members a where clause selects. The
// deletion tests then compare both tables, issues through IssueNumbers and recipient rows through
// RecipientRows, because an issue and its recipients have to go or stay together. The last test
// looks at the list model alone and needs no store.
class HistoryTest : public ::testing::Test {
protected:
    // As a member of the fixture it is made anew for each test, so numbers and rows do not carry
    // over. The functions under test take no store argument and work on the one that is open.
    test::TempStore store;

    // Keeps the order LoadHistory returns, so a comparison checks the sorting as well as the
    // content.
    static QList<int> IssueNumbers(int magIdx)
    {
        QList<int> numbers;
        for (const HistoryRow& row : LoadHistory(magIdx))
            numbers << row.magCnt;
        return numbers;
    }
    // Counts in the table itself. IssueRecipients would not do, as it leaves out rows whose member
    // is gone.
    static qint64 RecipientRows(int magIdx)
    {
        return SelectInteger(u"select count(*) from MagHist where MagIdx = ?"_qs, magIdx);
    }
};

TEST_F(HistoryTest, ListNewestFirstWithOneLineConditions)
{
    const int a = AddIssue({1, u"2004/04/05 09:00:00"_qs, u"四月号"_qs, {}, u"無条件"_qs, {}});
    const int b = AddIssue({1, u"2004/05/01 10:00:00"_qs, u"五月号"_qs, {}, u"フラグ１ = ON \r\n AND  \r\n数字１ >= 0"_qs, {}});
    AddIssue({2, u"2004/06/01 10:00:00"_qs, u"他誌"_qs, {}, {}, {}});
    // Recorded after the May issue but dated before it, so sorting by number instead of date would
    // show. The next one shares its second with the May issue and has the higher number, which
    // puts it first.
    const int c = AddIssue({1, u"2004/03/31 23:59:59"_qs, u"三月号"_qs, {}, {}, {}});
    const int sameSecond = AddIssue({1, u"2004/05/01 10:00:00"_qs, u"号外"_qs, {}, {}, {}});

    EXPECT_EQ(IssueNumbers(1), (QList<int>{sameSecond, b, a, c}))
        << "newest first; the other magazine's issue is not listed; a later number first within one second";
    const std::vector<HistoryRow> rows = LoadHistory(1);
    EXPECT_EQ(rows[1].title, u"五月号"_qs);
    EXPECT_EQ(rows[1].addDate, u"2004/05/01 10:00:00"_qs);
    EXPECT_EQ(rows[1].condition, u"フラグ１ = ON   AND   数字１ >= 0"_qs) << "each CR LF one space";
    // A magazine without issues gives an empty list, not an error.
    EXPECT_TRUE(LoadHistory(3).empty());
}

TEST_F(HistoryTest, BodiesComeBackDecoded)
{
    struct Case {
        QString typed;     // what was recorded (stored escaped)
        QString shown;     // what comes back
        const char* fault;
    };
    // In a stored body \~ stands for an apostrophe and \^ for a double quote. Someone who typed
    // those pairs gets the quotes back, so the second case does not return what was recorded.
    const Case cases[] = {
        {u"It's \"quoted\"\r\nnext line"_qs, u"It's \"quoted\"\r\nnext line"_qs, "apostrophes and double quotes"},
        {u"a \\~ b \\^ c"_qs, u"a ' b \" c"_qs, "a typed \\~ and \\^ read as escapes"},
        {QString(), QString(), "an empty body"},
    };
    for (const Case& c : cases) {
        const int magCnt = AddIssue({1, u"2004/04/05 09:00:00"_qs, u"件名 'x'"_qs, c.typed, {}, {}});
        // The expected text is wrapped in an optional to keep two results apart: an empty body is
        // a value that is empty, an unknown issue is no value at all.
        EXPECT_EQ(IssueBody(1, magCnt), std::optional<QString>(c.shown)) << c.fault;
        const std::optional<IssueText> reuse = IssueForReuse(1, magCnt);
        ASSERT_TRUE(reuse);
        EXPECT_EQ(reuse->body, c.shown) << c.fault;
        EXPECT_EQ(reuse->title, u"件名 'x'"_qs) << "the title is stored as typed";
        EXPECT_FALSE(IssueBody(2, magCnt)) << "an issue of another magazine is not this one's";
    }
    EXPECT_FALSE(IssueBody(1, 999));
    EXPECT_FALSE(IssueForReuse(1, 999));
}

TEST_F(HistoryTest, RecipientsOfAnIssue)
{
    const int one = AddTestMember(1, u"山田 太郎"_qs, u"taro@example.jp"_qs);
    const int two = AddTestMember(1, QString(), u"two@example.jp"_qs);
    const int three = AddTestMember(1, u"三"_qs, u"three@example.jp"_qs);
    const int issue = AddIssue({1, u"2004/04/05 09:10:11"_qs, u"四月号"_qs, {}, {}, {one, two, three}});

    // The lines come in the order of the members. The one without a name keeps the space before
    // the bracket, so its line starts with a space.
    IssueRecipientList list = IssueRecipients(1, issue);
    EXPECT_EQ(list.addDate, u"2004/04/05 09:10:11"_qs);
    EXPECT_EQ(list.title, u"四月号"_qs);
    EXPECT_EQ(list.lines.toStringList(),
              (QStringList{u"山田 太郎 <taro@example.jp>"_qs, u" <two@example.jp>"_qs, u"三 <three@example.jp>"_qs}));
    EXPECT_EQ(list.lines.name(0), u"山田 太郎"_qs);
    EXPECT_EQ(list.lines.address(2), u"three@example.jp"_qs);

    // The names and addresses are looked up when the list is read, so deleting a member changes
    // the list of an issue sent earlier.
    DeleteMember(1, two);
    EXPECT_EQ(IssueRecipients(1, issue).lines.size(), 2) << "a deleted member does not appear";
    DeleteMember(1, one);
    DeleteMember(1, three);
    // The issue itself is still recorded; its date and title are missing because no recipient is
    // left to list.
    list = IssueRecipients(1, issue);
    EXPECT_TRUE(list.lines.isEmpty());
    EXPECT_TRUE(list.addDate.isEmpty() && list.title.isEmpty()) << "no recipient row: both labels empty";

    // Another magazine's member with the same number is not a recipient of this issue.
    const int other = AddTestMember(2, u"他"_qs, u"other@example.jp"_qs);
    // Magazine 1 has no members left at this point, so a line here could come only from magazine
    // 2's member, found by number without regard to the magazine.
    const int issue2 = AddIssue({1, u"2004/04/06 09:00:00"_qs, u"x"_qs, {}, {}, {other}});
    EXPECT_TRUE(IssueRecipients(1, issue2).lines.isEmpty());
}

TEST_F(HistoryTest, TargetListRunsTheClauseForTheMagazine)
{
    // All three have flag 1 set. One differs by being paused and one by its magazine, so a clause
    // that lost either test would bring in a second line.
    AddTestMember(1, u"一"_qs, u"one@example.jp"_qs, false, true);
    AddTestMember(1, u"休"_qs, u"paused@example.jp"_qs, true, true);
    AddTestMember(2, u"他"_qs, u"other@example.jp"_qs, false, true);
    struct Case {
        QString clause;
        QStringList lines;
        const char* fault;
    };
    // The parentheses of the second clause matter because AND binds tighter than OR. Without them,
    // U.Flg1 = 1 alone would be enough, and the paused member and the one of magazine 2 would be
    // selected too.
    const Case cases[] = {
        {u" where U.Sleep = 0 and U.MagIdx = 1 and U.Flg1 = 1"_qs, {u"一 <one@example.jp>"_qs}, "a ready-made condition"},
        {u" where (U.Flg1 = 1 or U.Flg2 = 1) and U.Sleep = 0 and U.MagIdx = 1"_qs, {u"一 <one@example.jp>"_qs},
         "a free condition in its parentheses"},
        {u"where U.Sleep = 0 and U.MagIdx = 1"_qs, {u"一 <one@example.jp>"_qs}, "the form without a leading space"},
        {u" where U.Sleep = 0 and U.MagIdx = 1 and U.Flg3 = 1"_qs, {}, "a clause that selects nobody"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetList(1, c.clause).toStringList(), c.lines) << c.fault;
    // A delete cannot stand inside an expression, so the store refuses the statement, and the
    // count shows that all three members are still there.
    EXPECT_THROW(TargetList(1, u" where U.Sleep = 0 and (delete from MagUser)"_qs), StoreError);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser"_qs), 3);
}

TEST_F(HistoryTest, DeletingUpToADay)
{
    const int member = AddTestMember(1, u"一"_qs, u"one@example.jp"_qs);
    const int other = AddTestMember(2, u"他"_qs, u"other@example.jp"_qs);
    // The second and third issue lie one second apart on either side of midnight, so a bound at
    // the start of the day or one that takes in the next midnight would give other counts.
    AddIssue({1, u"2004/04/04 12:00:00"_qs, u"a"_qs, {}, {}, {member}});
    AddIssue({1, u"2004/04/05 23:59:59"_qs, u"b"_qs, {}, {}, {member}});
    const int later = AddIssue({1, u"2004/04/06 00:00:00"_qs, u"c"_qs, {}, {}, {member}});
    const int others = AddIssue({2, u"2004/04/01 00:00:00"_qs, u"d"_qs, {}, {}, {other}});

    // The bound has the form of the recorded dates, year first and with leading zeros, in which
    // the order of the texts is the order of the times.
    EXPECT_EQ(HistoryDeletionBound(QDate(2004, 4, 5)), u"2004/04/05 23:59:59"_qs);
    EXPECT_EQ(DeleteHistoryQuestion(QDate(2004, 4, 5)), u"2004/04/05以前の履歴データを削除します。よろしいですか？"_qs);

    DeletedHistory deleted = DeleteHistoryUpTo(1, QDate(2004, 4, 5));
    EXPECT_EQ(deleted.issues, 2) << "issues of the chosen day are deleted too, up to 23:59:59";
    EXPECT_EQ(deleted.recipients, 2);
    EXPECT_EQ(IssueNumbers(1), QList<int>{later});
    EXPECT_EQ(RecipientRows(1), 1);

    // What is left of magazine 1 is the issue at 00:00:00 of this day. Magazine 2's issue is older
    // than the bound, so it stays only because the deletion keeps to one magazine.
    deleted = DeleteHistoryUpTo(1, QDate(2004, 4, 6));
    EXPECT_EQ(deleted.issues, 1) << "up to the newest issue's day removes every issue";
    EXPECT_TRUE(IssueNumbers(1).isEmpty());
    EXPECT_EQ(RecipientRows(1), 0);
    EXPECT_EQ(IssueNumbers(2), QList<int>{others}) << "another magazine's older issue stays";
    EXPECT_EQ(RecipientRows(2), 1);
}

TEST_F(HistoryTest, DeletionIsOneTransaction)
{
    // One issue with one recipient gives each table one row to lose. The trigger made below
    // belongs to this test's store and disappears with it.
    const int member = AddTestMember(1, u"一"_qs, u"one@example.jp"_qs);
    AddIssue({1, u"2004/04/04 12:00:00"_qs, u"a"_qs, {}, {}, {member}});
    // The second deletion fails: the recipient rows deleted before it come back.
    ExecuteSql(u"create trigger KeepIssues before delete on MagInfo begin select raise(abort, 'kept'); end"_qs);
    EXPECT_THROW(DeleteHistoryUpTo(1, QDate(2004, 4, 5)), StoreError);
    EXPECT_EQ(RecipientRows(1), 1) << "recipient rows gone while their issue stayed";
    EXPECT_EQ(IssueNumbers(1).size(), 1);
}

TEST(MemberLinesTest, ModelOverTheLines)
{
    MemberLines lines;
    lines.append(u"名前"_qs, u"a@example.jp"_qs);
    lines.append(QString(), QString());
    // The first character of this name takes two UTF-16 units, so a count by characters instead of
    // units would cut the line in the wrong place.
    lines.append(u"𠮷野"_qs, u"b@example.jp"_qs);
    MemberLinesModel model;
    model.setLines(std::move(lines));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), u"名前 <a@example.jp>"_qs);
    // An entry with neither name nor address is still a row and keeps its brackets.
    EXPECT_EQ(model.index(1).data().toString(), u" <>"_qs);
    EXPECT_EQ(model.index(2).data().toString(), u"𠮷野 <b@example.jp>"_qs) << "characters outside the BMP stay whole";
    // The valid lines are 0 to 2; one past the end gives an empty text.
    EXPECT_EQ(model.lines().line(3), QString());
    // The calls without a role ask for the display role. For editing the model returns an invalid
    // value.
    EXPECT_FALSE(model.index(0).data(Qt::EditRole).isValid());
}

}  // namespace
