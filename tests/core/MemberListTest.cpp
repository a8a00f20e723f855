/*
 * Checks how members travel from the store into the texts of a list, and how that list keeps step
 * with the store afterwards. The first tests turn single values and hand-built rows into cell
 * texts. The fixture's tests read real rows from a temporary store, change them there and carry
 * the result into a MemberListModel. The last ones drive the model alone, with rows built in
 * memory. In all model tests the columns are set before the rows, and results are mostly compared
 * as whole columns of displayed text, so a wrong order shows up as well as a wrong value.
 */
#include "mainwindow/MemberList.h"
#include "members/MemberStore.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace yorukana;

namespace {

MemberRow Row(int userIdx, const QString& name, qint64 count1 = 0)
{
    MemberRow r;
    r.userIdx = userIdx;
    r.values.name = name;
    r.values.address = name + u"@example.jp";
    r.values.counters = {count1, 0};
    return r;
}

// Asks the model through index() and data() with the default display role, as a view would, so the
// texts are in current row order.
QStringList Column(const MemberListModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

TEST(MemberCells, CountersGroupByThousandsDatesBySlashes)
{
    // The pairs sit on both sides of a group boundary (999 and 1000) and of zero. The smallest
    // qint64 matters because it has no positive counterpart in the type: formatting by negating
    // first would overflow on it.
    const std::pair<qint64, const char16_t*> counters[] = {
        {0, u"0"},         {999, u"999"},         {1000, u"1,000"},
        {1234567, u"1,234,567"}, {-5, u"-5"},     {-1234, u"-1,234"},
        {2147483647, u"2,147,483,647"},
        {std::numeric_limits<qint64>::min(), u"-9,223,372,036,854,775,808"},
    };
    for (const auto& [value, text] : counters) {
        EXPECT_EQ(FormatCounter(value), QString::fromUtf16(text));
        EXPECT_EQ(ParseCounterCell(FormatCounter(value)), value) << "a cell reads back as its number";
    }
    EXPECT_EQ(FormatMemberDate(u"20240405"), u"2024/04/05");
    EXPECT_EQ(FormatMemberDate(u""), u"");
    // An empty cell has no digits to read and counts as 0, so parsing accepts a text that
    // FormatCounter does not produce for the values above.
    EXPECT_EQ(ParseCounterCell(u""), 0);
}

TEST(MemberCells, EveryKindFromARow)
{
    MemberRow r = Row(7, u"山田"_qs, 1234567);
    r.values.url = u"http://example.jp/"_qs;
    r.values.flags = {true, false, true};
    // The second date is a null QString. Its cell must come out empty, without the slashes that
    // "20240405" gets.
    r.values.dates = {u"20240405"_qs, QString()};
    r.addDate = u"20231231"_qs;
    const std::pair<MemberColumn, QString> expected[] = {
        {MemberColumn::Name, u"山田"_qs},          {MemberColumn::Address, u"山田@example.jp"_qs},
        {MemberColumn::Url, u"http://example.jp/"_qs}, {MemberColumn::Flag1, u"ON"_qs},
        {MemberColumn::Flag2, u"OFF"_qs},          {MemberColumn::Flag3, u"ON"_qs},
        {MemberColumn::Count1, u"1,234,567"_qs},   {MemberColumn::Count2, u"0"_qs},
        {MemberColumn::Date1, u"2024/04/05"_qs},   {MemberColumn::Date2, QString()},
        {MemberColumn::AddDate, u"2023/12/31"_qs},
    };
    for (const auto& [kind, text] : expected)
        EXPECT_EQ(MemberCellText(kind, r), text) << MemberColumnKey(kind).toStdString();
}

TEST(MemberCells, CaptionsFromTheMagazineOrFixedWithoutOne)
{
    // The names come in a fixed order: three flags, two counters, two dates. Count2 is therefore
    // the fifth entry, "c2", and Date1 the sixth, "d1". Name, Url and AddDate have no entry here
    // and keep fixed captions.
    const QStringList names = {u"f1"_qs, u"f2"_qs, u"f3"_qs, u"c1"_qs, u"c2"_qs, u"d1"_qs, u"d2"_qs};
    const QList<MemberColumn> columns = {MemberColumn::Name, MemberColumn::Count2, MemberColumn::Url,
                                         MemberColumn::Date1, MemberColumn::AddDate};
    EXPECT_EQ(MemberColumnCaptions(columns, names),
              (QStringList{u"メンバー名"_qs, u"c2"_qs, u"url"_qs, u"d1"_qs, u"登録日"_qs}));
    EXPECT_EQ(MemberColumnCaptions(columns, {}),
              (QStringList{u"メンバー名"_qs, u"カウンタ２"_qs, u"url"_qs, u"日付１"_qs, u"登録日"_qs}));
}

class MemberListStoreTest : public ::testing::Test {
protected:
    // A member of the fixture, so it is constructed before SetUp adds magazines 1 and 2, and each
    // test gets a store of its own.
    test::TempStore store;
    void SetUp() override { test::AddBareMagazines({1, 2}); }
};

TEST_F(MemberListStoreTest, ReadsOneMagazineWithNullsAsEmpty)
{
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Sleep, Flg2, Count1, UserDate1, AddDate)"
               u" values (1, 2, '二', 'b@x.jp', 1, 2, 1500, '20240101', '20230101')"_qs);
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Count1) values (1, 1, NULL, 'a@x.jp', NULL)"_qs);
    // Number 1 is also used in magazine 2. Reading magazine 1 must select by magazine, or this row
    // would make three.
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (2, 1, 'other@x.jp')"_qs);
    const std::vector<MemberRow> rows = ReadMembers(1);
    ASSERT_EQ(rows.size(), 2u);
    // The two rows are told apart by number because the test does not rely on the order they are
    // read in. The size is asserted first, since rows[1] would otherwise be out of bounds.
    const MemberRow& two = rows[0].userIdx == 2 ? rows[0] : rows[1];
    const MemberRow& one = rows[0].userIdx == 1 ? rows[0] : rows[1];
    EXPECT_TRUE(two.values.paused);
    EXPECT_EQ(MemberCellText(MemberColumn::Flag2, two), u"ON") << "any flag value but 0 is ON";
    EXPECT_EQ(MemberCellText(MemberColumn::Count1, two), u"1,500");
    EXPECT_EQ(MemberCellText(MemberColumn::Date1, two), u"2024/01/01");
    EXPECT_FALSE(one.values.paused);
    EXPECT_EQ(MemberCellText(MemberColumn::Name, one), u"");
    EXPECT_EQ(MemberCellText(MemberColumn::Count1, one), u"0") << "NULL counts as 0";
    EXPECT_EQ(MemberCellText(MemberColumn::AddDate, one), u"");
    EXPECT_TRUE(ReadMembers(-1).empty());
}

TEST_F(MemberListStoreTest, ReadsTheNamedMembersOnceEach)
{
    for (int i = 1; i <= 5; ++i)
        InsertMember(1, MemberValues{u"n"_qs + QString::number(i), u"m@example.jp"_qs}, u"20240101"_qs);
    InsertMember(2, MemberValues{u"other"_qs, u"o@example.jp"_qs}, u"20240101"_qs);
    QList<int> numbers;
    // Number 4 is asked for twice and 9 belongs to nobody, so four requested numbers give two
    // rows.
    for (const MemberRow& row : ReadMembers(1, {4, 2, 4, 9}))
        numbers << row.userIdx;
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (QList<int>{2, 4})) << "each once, absent ones skipped, other magazines untouched";
    // An empty list of numbers means no members; it is not a shorthand for the whole magazine.
    EXPECT_TRUE(ReadMembers(1, {}).empty());
    EXPECT_EQ(ReadMember(1, 4)->values.name, u"n4");
    EXPECT_FALSE(ReadMember(2, 4));
}

// After a bulk change the list shows the store: what the change did, and what another
// program did meanwhile to the same members (a renamed one, a deleted one).
TEST_F(MemberListStoreTest, BulkChangesShowWhatTheStoreHolds)
{
    for (int i = 1; i <= 4; ++i)
        InsertMember(1, MemberValues{u"n"_qs + QString::number(i), u"m@example.jp"_qs}, u"20240101"_qs);
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Flag1, MemberColumn::Count1}, {u"n"_qs, u"f"_qs, u"c"_qs});
    model.setRows(ReadMembers(1));
    // Changes the store behind the model, which still holds "n2" with counter 0 and a row for
    // member 3.
    ExecuteSql(u"update MagUser set UserName = 'renamed', Count1 = 1234 where UserIdx = 2"_qs);
    DeleteMember(1, 3);

    // Rows 1 and 2 are members 2 and 3. The selection is kept as numbers because rows shift once a
    // member leaves the list, while numbers go on naming the same members, even the deleted 3.
    const QList<int> selection = model.userIdxs({1, 2});
    SetFlagForMembers(1, 1, true, selection);
    ChangeCounterForMembers(1, 1, CounterMode::Add, 5, selection);
    // Member 2 comes back with the foreign name and with 1234 + 5 = 1239, so the addition worked
    // on the stored counter, not on the 0 the list showed. Member 3 has no row left to read and
    // disappears; 1 and 4 were not selected and stay as they were.
    RereadMembers(model, 1, selection);
    EXPECT_EQ(Column(model, 0), (QStringList{u"n1"_qs, u"renamed"_qs, u"n4"_qs}));
    EXPECT_EQ(Column(model, 1), (QStringList{u"OFF"_qs, u"ON"_qs, u"OFF"_qs}));
    EXPECT_EQ(Column(model, 2), (QStringList{u"0"_qs, u"1,239"_qs, u"0"_qs}));
}

TEST_F(MemberListStoreTest, DeleteAndToggleOverRows)
{
    for (int i = 1; i <= 5; ++i)
        InsertMember(1, MemberValues{u"n"_qs + QString::number(i), u"m@example.jp"_qs}, u"20240101"_qs);
    SetPaused(1, 2, true);
    MemberListModel model;
    model.setColumns({MemberColumn::Name}, {u"n"_qs});
    model.setRows(ReadMembers(1));

    // Each row is flipped from its own state, not set to one common value. The call takes rows but
    // returns member numbers, which is what RereadMembers needs.
    const QList<int> toggled = TogglePausedMembers(model, 1, {0, 1});
    RereadMembers(model, 1, toggled);
    EXPECT_TRUE(model.member(0).values.paused) << "the active one is paused";
    EXPECT_FALSE(model.member(1).values.paused) << "the paused one is resumed";
    EXPECT_TRUE(ReadMember(1, 1)->values.paused);
    EXPECT_FALSE(ReadMember(1, 2)->values.paused);

    // Rows 4, 0 and 2 are members 5, 1 and 3. All three must be resolved against the list as it
    // stands before the call; looking up row 2 after row 0 had gone would hit member 4. Store and
    // model both lose them, without a reread.
    EXPECT_EQ(DeleteMemberRows(model, 1, {4, 0, 2}), 3);
    EXPECT_EQ(Column(model, 0), (QStringList{u"n2"_qs, u"n4"_qs}));
    EXPECT_EQ(ReadMembers(1).size(), 2u);
}

TEST(MemberListModel, CellsRolesAndPausedPicture)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Address, MemberColumn::Count1}, {u"メールアドレス"_qs, u"数字１"_qs});
    MemberRow paused = Row(3, u"b"_qs, 1234);
    paused.values.paused = true;
    model.setRows({Row(1, u"a"_qs), paused});
    // A text serves as the picture, since the decoration comes back in a QVariant and can be
    // compared as a string.
    model.setPausedDecoration(u"icon"_qs);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"数字１");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), u"1,234");
    EXPECT_EQ(model.data(model.index(1, 0), MemberListModel::UserIdxRole).toInt(), 3);
    EXPECT_TRUE(model.data(model.index(1, 0), MemberListModel::PausedRole).toBool());
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DecorationRole).toString(), u"icon");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid()) << "active members show no picture";
    EXPECT_EQ(model.rowOfUserIdx(3), 1);
    // The numbers follow the order of the rows passed in, not the order of the list.
    EXPECT_EQ(model.userIdxs({1, 0}), (QList<int>{3, 1}));
}

// Removing rows: any order and repeats; few runs and many runs (the second path removes
// in one pass) leave the same rows.
TEST(MemberListModel, RemovesRowsInRunsOrInOnePass)
{
    struct Case {
        int rows;
        QList<int> remove;
        const char* what;
    };
    // Rows 0, 2, ... 198 make 100 runs of one row each, none touching the next.
    QList<int> everyOther;
    for (int row = 0; row < 200; row += 2)
        everyOther << row;
    // Without repeats these are 0, 3, 7, 8 and 9, which form three runs: 0, 3 and 7 to 9. Rows 1,
    // 2, 4, 5 and 6 remain.
    QList<int> backwardsWithRepeats = {7, 3, 3, 0, 9, 8, 7};
    const Case cases[] = {
        {5, {0}, "the first row"},
        {5, {4}, "the last row"},
        {10, backwardsWithRepeats, "any order, repeats, runs at both ends"},
        {200, everyOther, "more runs than are removed one by one"},
        {5, {0, 1, 2, 3, 4}, "every row"},
        {5, {-1, 5, 2}, "rows outside the list are ignored"},
    };
    for (const Case& c : cases) {
        MemberListModel model;
        model.setColumns({MemberColumn::Name}, {u"n"_qs});
        std::vector<MemberRow> rows;
        QStringList expected;
        for (int i = 0; i < c.rows; ++i) {
            // Each row is named after its starting position, so the names left at the end tell
            // which rows survived and in what order.
            rows.push_back(Row(i + 1, QString::number(i)));
            if (!c.remove.contains(i))
                expected << QString::number(i);
        }
        model.setRows(std::move(rows));
        model.removeRowsAt(c.remove);
        EXPECT_EQ(Column(model, 0), expected) << c.what;
        EXPECT_EQ(model.rowCount(), expected.size()) << c.what;
    }
}

// Refreshing replaces exactly the rows of the named members, found by number wherever
// the list has them; a member without a fresh row is gone and leaves the list.
TEST(MemberListModel, RefreshReplacesByNumberAndDropsTheGone)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Count1}, {u"n"_qs, u"c"_qs});
    // The list order (4, 1, 3, 2), the fresh rows (2, 4) and the named members (4, 2, 1) all
    // differ, so matching by position would put values in the wrong rows. Member 3 is not named
    // and keeps its old values; the others keep their places around the dropped 1.
    model.setRows({Row(4, u"d"_qs), Row(1, u"a"_qs), Row(3, u"c"_qs), Row(2, u"b"_qs)});
    std::vector<MemberRow> fresh;
    fresh.push_back(Row(2, u"b2"_qs, 1239));
    fresh.push_back(Row(4, u"d2"_qs, -5));
    model.refreshMembers({4, 2, 1}, std::move(fresh));
    EXPECT_EQ(Column(model, 0), (QStringList{u"d2"_qs, u"c"_qs, u"b2"_qs}));
    EXPECT_EQ(Column(model, 1), (QStringList{u"-5"_qs, u"0"_qs, u"1,239"_qs}));
}

TEST(MemberListModel, SortsAscendingThenDescendingStablyAndOnlyOnce)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Count1}, {u"n"_qs, u"c"_qs});
    model.setRows({Row(1, u"b"_qs, 999), Row(2, u"A"_qs, 1000), Row(3, u"a"_qs, 5), Row(4, u"c"_qs, 10)});

    // In text order a comma comes before a digit, so "1,000" precedes "10", and "5" precedes
    // "999".
    model.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(Column(model, 1), (QStringList{u"1,000"_qs, u"10"_qs, u"5"_qs, u"999"_qs})) << "counters compare as text";
    model.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Column(model, 0), (QStringList{u"A"_qs, u"a"_qs, u"b"_qs, u"c"_qs})) << "equal texts keep their order";
    // Simply reversing the ascending list would put "a" before "A". The expected order keeps "A"
    // first, because the two compare as equal regardless of case.
    model.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Column(model, 0), (QStringList{u"c"_qs, u"b"_qs, u"A"_qs, u"a"_qs}))
        << "descending swaps the comparison; equal texts still keep their order";

    model.appendRow(Row(5, u"0"_qs));
    EXPECT_EQ(Column(model, 0).last(), u"0") << "a row added later is not sorted in";
}

TEST(MemberListModel, SelectionFollowsItsMembersWhenSorted)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Name}, {u"n"_qs});
    model.setRows({Row(1, u"c"_qs), Row(2, u"a"_qs), Row(3, u"b"_qs)});
    // A persistent index follows its row only if the model updates it while rearranging. Member 1,
    // named "c", moves from row 0 to row 2 here; without that update the selection would stay on
    // row 0 and point at member 2.
    QPersistentModelIndex selected(model.index(0, 0));
    model.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(selected.row(), 2);
    EXPECT_EQ(model.userIdx(selected.row()), 1);
}

}  // namespace
