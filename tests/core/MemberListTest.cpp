#include "mainwindow/MemberList.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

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

QStringList Column(const MemberListModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

TEST(MemberCells, CountersGroupByThousandsDatesBySlashes)
{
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
    EXPECT_EQ(ParseCounterCell(u""), 0);
}

TEST(MemberCells, EveryKindFromARow)
{
    MemberRow r = Row(7, u"山田"_qs, 1234567);
    r.values.url = u"http://example.jp/"_qs;
    r.values.flags = {true, false, true};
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
    test::TempStore store;
};

TEST_F(MemberListStoreTest, ReadsOneMagazineWithNullsAsEmpty)
{
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Sleep, Flg2, Count1, UserDate1, AddDate)"
               u" values (1, 2, '二', 'b@x.jp', 1, 2, 1500, '20240101', '20230101')"_qs);
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Count1) values (1, 1, NULL, 'a@x.jp', NULL)"_qs);
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (2, 1, 'other@x.jp')"_qs);
    const std::vector<MemberRow> rows = ReadMembers(1);
    ASSERT_EQ(rows.size(), 2u);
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

TEST(MemberListModel, CellsRolesAndPausedPicture)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Address, MemberColumn::Count1}, {u"メールアドレス"_qs, u"数字１"_qs});
    MemberRow paused = Row(3, u"b"_qs, 1234);
    paused.values.paused = true;
    model.setRows({Row(1, u"a"_qs), paused});
    model.setPausedDecoration(u"icon"_qs);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"数字１");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), u"1,234");
    EXPECT_EQ(model.data(model.index(1, 0), MemberListModel::UserIdxRole).toInt(), 3);
    EXPECT_TRUE(model.data(model.index(1, 0), MemberListModel::PausedRole).toBool());
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DecorationRole).toString(), u"icon");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid()) << "active members show no picture";
    EXPECT_EQ(model.rowOfUserIdx(3), 1);
    EXPECT_EQ(model.userIdxs({1, 0}), (QList<int>{3, 1}));
}

TEST(MemberListModel, CounterArithmeticInCells)
{
    struct Case {
        qint64 stored;
        CounterMode mode;
        qint64 value;
        const char16_t* cell;
    };
    const Case cases[] = {
        {1234, CounterMode::Add, 5, u"1,239"},
        {3, CounterMode::Subtract, 5, u"-2"},
        {999, CounterMode::Add, 1, u"1,000"},
        {1234567, CounterMode::Set, 42, u"42"},
    };
    for (const Case& c : cases) {
        MemberListModel model;
        model.setColumns({MemberColumn::Count1, MemberColumn::Count2}, {u"c1"_qs, u"c2"_qs});
        model.setRows({Row(1, u"a"_qs, c.stored), Row(2, u"b"_qs, c.stored)});
        model.changeCounter({0}, 1, c.mode, c.value);
        EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString::fromUtf16(c.cell));
        EXPECT_EQ(model.data(model.index(1, 0)).toString(), FormatCounter(c.stored)) << "unselected rows keep theirs";
        EXPECT_EQ(model.data(model.index(0, 1)).toString(), u"0") << "the other counter stays";
    }
}

TEST(MemberListModel, MendingFlagsDatesAndRows)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Flag2, MemberColumn::Date1}, {u"n"_qs, u"f"_qs, u"d"_qs});
    model.setRows({Row(1, u"a"_qs), Row(2, u"b"_qs), Row(3, u"c"_qs)});
    model.setFlag({0, 2}, 2, true);
    model.setDate({1}, 1, u"20240405"_qs);
    EXPECT_EQ(Column(model, 1), (QStringList{u"ON"_qs, u"OFF"_qs, u"ON"_qs}));
    EXPECT_EQ(Column(model, 2), (QStringList{QString(), u"2024/04/05"_qs, QString()}));

    MemberRow edited = Row(2, u"b2"_qs);
    model.updateRow(1, edited);
    model.appendRow(Row(4, u"d"_qs));
    model.removeRowAt(0);
    EXPECT_EQ(Column(model, 0), (QStringList{u"b2"_qs, u"c"_qs, u"d"_qs}));
    model.setPaused(0, true);
    EXPECT_TRUE(model.member(0).values.paused);
}

TEST(MemberListModel, SortsAscendingThenDescendingStablyAndOnlyOnce)
{
    MemberListModel model;
    model.setColumns({MemberColumn::Name, MemberColumn::Count1}, {u"n"_qs, u"c"_qs});
    model.setRows({Row(1, u"b"_qs, 999), Row(2, u"A"_qs, 1000), Row(3, u"a"_qs, 5), Row(4, u"c"_qs, 10)});

    model.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(Column(model, 1), (QStringList{u"1,000"_qs, u"10"_qs, u"5"_qs, u"999"_qs})) << "counters compare as text";
    model.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Column(model, 0), (QStringList{u"A"_qs, u"a"_qs, u"b"_qs, u"c"_qs})) << "equal texts keep their order";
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
    QPersistentModelIndex selected(model.index(0, 0));
    model.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(selected.row(), 2);
    EXPECT_EQ(model.userIdx(selected.row()), 1);
}

}  // namespace
