/*
 * Runs the member functions of MemberStore.h against a temporary store and reads the results back,
 * partly through those functions and partly with SQL of its own, so a mistake shared by writing
 * and reading can show. The fixture supplies magazines 1 to 3, and Fill adds numbered members
 * where a test needs them. The MemberChecks tests need no store: they give values to the checking
 * functions and compare the message returned. The bulk tests look at both the returned row count
 * and the stored columns, and several also check that a member of another magazine kept its
 * values.
 */
#include "members/MemberStore.h"
#include "platform/DateText.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace yorukana;

namespace {

// Only the name and address are set. The other fields keep the defaults of MemberValues, and the
// validation cases rely on those defaults being accepted.
MemberValues Member(const QString& address, const QString& name = {})
{
    MemberValues v;
    v.name = name;
    v.address = address;
    return v;
}

// Google Test builds a new fixture object for each test, so no test sees another's members. The
// store is a data member and exists before SetUp runs, which is why SetUp can already add
// magazines to it.
class MemberStoreTest : public ::testing::Test {
protected:
    test::TempStore store;
    void SetUp() override { test::AddBareMagazines({1, 2, 3}); }

    // Members 1..n of magazine 1, and one member of magazine 2 that no command may touch.
    void Fill(int n)
    {
        // One transaction surrounds all the inserts. Outside one, SQLite commits each statement by
        // itself, which would be slow for the 40000 members of the largest test.
        Transaction t;
        for (int i = 1; i <= n; ++i)
            InsertMember(1, Member(u"m" + QString::number(i) + u"@example.jp"), u"20240101"_qs);
        // As the first member of magazine 2 this one also gets number 1, so a command that matched
        // on UserIdx without MagIdx could reach it.
        InsertMember(2, Member(u"other@example.jp"_qs), u"20240101"_qs);
        t.commit();
    }
    // The column goes into the SQL as text, so a caller may pass an expression such as "Flg3 +
    // Sleep". The two numbers are bound.
    static QVariant Field(const QString& column, int magIdx, int userIdx)
    {
        Query q;
        q.add(u"select " + column + u" from MagUser where MagIdx = :m and UserIdx = :u");
        q.bind(u":m"_qs, magIdx);
        q.bind(u":u"_qs, userIdx);
        q.open();
        return q.value(0);
    }
    // A NULL comes back as 0 here, so this cannot tell the two apart. Use Text where the
    // difference matters.
    static qint64 Value(const QString& column, int magIdx, int userIdx)
    {
        return Field(column, magIdx, userIdx).toLongLong();
    }
    static QString Text(const QString& column, int magIdx, int userIdx)
    {
        // NULL gets a visible text of its own, so a check that expects an empty string fails on a
        // NULL column.
        const QVariant v = Field(column, magIdx, userIdx);
        return v.isNull() ? u"<null>"_qs : v.toString();
    }
    // The members of magazine 1 whose column holds value, as a list of numbers.
    static QList<int> Having(const QString& column, const QVariant& value)
    {
        // The fixed order lets callers compare the result with an ascending list. A row whose
        // column is NULL does not match, since SQL's "=" is not true for NULL.
        Query q;
        q.add(u"select UserIdx from MagUser where MagIdx = 1 and " + column + u" = :v order by UserIdx");
        q.bind(u":v"_qs, value);
        QList<int> numbers;
        for (q.open(); !q.eof(); q.next())
            numbers << int(q.integer(0));
        return numbers;
    }
};

TEST_F(MemberStoreTest, NumberingAfterDeletes)
{
    // The steps build on each other. Deleting 5 leaves 1 to 4, yet the next number is 6; deleting
    // 3 then leaves 1, 2, 4 and 6, and the next is 7.
    struct Step {
        int deleteFirst;  // 0: none
        int expected;
        const char* fault;
    };
    Fill(5);
    const Step steps[] = {
        // The deleted member's consent record stays, and with it their number.
        {5, 6, "a number whose consent record is kept was given to another member"},
        {3, 7, "a gap below the highest is not filled"},
    };
    for (const Step& s : steps) {
        DeleteMember(1, s.deleteFirst);
        EXPECT_EQ(InsertMember(1, Member(u"new@example.jp"_qs)), s.expected) << s.fault;
    }
    // Magazine 1 has reached 7 by now, so getting 1 here shows that numbers are counted per
    // magazine.
    EXPECT_EQ(InsertMember(3, Member(u"first@example.jp"_qs)), 1) << "a magazine's first member is 1";
}

TEST_F(MemberStoreTest, InsertWritesEveryColumnAndEditKeepsTheRegistrationDate)
{
    MemberValues v = Member(u"taro@example.jp"_qs, u"山田太郎"_qs);
    v.url = u"http://example.jp/"_qs;
    v.paused = true;
    // Neighbouring flags differ, as do the two counters and the two dates, so a column written to
    // its neighbour's place would fail the comparison below. The first counter is also the largest
    // signed 32-bit value.
    v.flags = {true, false, true};
    v.counters = {2147483647, 12};
    v.dates = {u"20240405"_qs, u"20241231"_qs};
    const int userIdx = InsertMember(1, v);
    std::optional<MemberRow> back = ReadMember(1, userIdx);
    // Stops the test here if there is no row, because the lines below dereference the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->values.name, v.name);
    EXPECT_EQ(back->values.url, v.url);
    EXPECT_TRUE(back->values.paused);
    EXPECT_EQ(back->values.flags, v.flags);
    EXPECT_EQ(back->values.counters, v.counters);
    EXPECT_EQ(back->values.dates, v.dates);
    EXPECT_EQ(back->addDate, TodayText());

    // Everything not named here is back at its default, and UpdateMember writes those defaults
    // too: paused goes from true to false. A caller must therefore pass the full set of values,
    // not just the changed ones.
    MemberValues edited = Member(u"jiro@example.jp"_qs);  // name and url cleared
    UpdateMember(1, userIdx, edited);
    back = ReadMember(1, userIdx);
    EXPECT_EQ(back->values.name, u"");
    EXPECT_EQ(back->values.url, u"");
    EXPECT_FALSE(back->values.paused);
    EXPECT_EQ(back->addDate, TodayText()) << "editing never changes AddDate";
    EXPECT_FALSE(ReadMember(1, userIdx + 1));
}

TEST_F(MemberStoreTest, DuplicateAddressesIgnoreAsciiCaseWithinTheMagazine)
{
    // The stored address is in mixed case, so both spellings asked for below differ from it.
    // Magazine 2 holds the same address, and a count across magazines would give 2.
    InsertMember(1, Member(u"Taro@Example.JP"_qs));
    InsertMember(2, Member(u"taro@example.jp"_qs));
    EXPECT_EQ(CountMembersWithAddress(1, u"taro@example.jp"_qs), 1);
    EXPECT_EQ(CountMembersWithAddress(1, u"TARO@EXAMPLE.JP"_qs), 1);
    EXPECT_EQ(CountMembersWithAddress(1, u"jiro@example.jp"_qs), 0);
    EXPECT_EQ(CountMembersWithAddress(3, u"taro@example.jp"_qs), 0) << "other magazines do not count";
}

TEST(MemberChecks, AddressMessages)
{
    const QString empty = u"メールアドレスが未入力です。"_qs;
    const QString wrong = u"メールアドレスが間違っています。確認してください。"_qs;
    // Each pair is an address and the message expected for it. An empty message means the address
    // is accepted.
    const std::pair<const char16_t*, QString> cases[] = {
        {u"", empty},
        {u"taro@example.jp", {}},
        {u"TARO@EXAMPLE.JP", {}},
        {u"Taro <taro@example.jp>", wrong},   // a name and brackets: no plain mailbox
        {u"ｱｲｳ@example.jp", wrong},           // half-width katakana: no ASCII, no plain mailbox
        {u"taro", wrong},
        {u"taro@example", wrong},
        {u"山田@example.jp", wrong},          // double-byte before "@"
        {u"taro@example.jp　", wrong},        // a full-width space
        {u"taro@ｅｘａｍｐｌｅ.jp", wrong},
    };
    for (const auto& [address, message] : cases)
        EXPECT_EQ(ValidateMemberAddress(QString::fromUtf16(address)), message) << QString::fromUtf16(address).toStdString();
}

// A value outside the range passes only when it equals the one already stored, so a member with an
// odd value can still be edited elsewhere. With -5 stored, -5 passes and -6 is refused.
TEST(MemberChecks, ValuesOutsideTheDialogsRangeAreRefusedUnlessAlreadyStored)
{
    const QString counterMessage = u"カウンタの値は0から2147483647までの整数で入力してください。"_qs;
    const QString dateMessage = u"日付は正しい日付をyyyymmddの形で入力してください。"_qs;
    struct Case {
        qint64 counter;
        QString date;
        std::optional<qint64> storedCounter;  // editing a member that holds these
        QString storedDate;
        QString address;
        QString message;
        const char* what;
    };
    const Case cases[] = {
        {0, {}, {}, {}, u"a@example.jp"_qs, {}, "in range"},
        {2147483648, {}, {}, {}, u"a@example.jp"_qs, counterMessage, "above the range"},
        {-1, {}, {}, {}, u"a@example.jp"_qs, counterMessage, "below the range"},
        {0, u"20240231"_qs, {}, {}, u"a@example.jp"_qs, dateMessage, "no such day"},
        {-1, u"20240231"_qs, {}, {}, u""_qs, u"メールアドレスが未入力です。"_qs, "the address is checked first"},
        {-5, {}, -5, {}, u"a@example.jp"_qs, {}, "a counter taken below zero, left as stored"},
        {-6, {}, -5, {}, u"a@example.jp"_qs, counterMessage, "a counter changed to another one below zero"},
        {0, u"2024"_qs, 0, u"2024"_qs, u"a@example.jp"_qs, {}, "a date an import left, unchanged"},
        {0, u"2025"_qs, 0, u"2024"_qs, u"a@example.jp"_qs, dateMessage, "a date changed to no day"},
    };
    for (const Case& c : cases) {
        MemberValues v = Member(c.address);
        v.counters[1] = c.counter;
        v.dates[0] = c.date;
        std::optional<MemberValues> stored;
        // The stored counter also decides whether there is a stored member at all. A case that
        // sets only storedDate would be checked as a new member, which is why the date cases give
        // a stored counter of 0.
        if (c.storedCounter) {
            stored = Member(c.address);
            stored->counters[1] = *c.storedCounter;
            stored->dates[0] = c.storedDate;
        }
        // A null pointer stands for a new member, with no earlier values to excuse anything.
        EXPECT_EQ(ValidateMemberValues(v, stored ? &*stored : nullptr), c.message) << c.what;
    }
}

TEST(MemberChecks, QuestionsAndResetTags)
{
    // The name is used only when the count is 1; for more members the question leaves it out.
    EXPECT_EQ(DeleteMembersQuestion(2, u"x"_qs), u"選択された複数のメンバーを削除します。よろしいですか？");
    EXPECT_EQ(DeleteMembersQuestion(1, u"山田"_qs), u"「山田」を削除します。よろしいですか？");
    EXPECT_EQ(ResetFieldQuestion(u"ポイント"_qs), u"メンバーすべてのフィールド「ポイント」を変更します。よろしいですか？");
    // Tags start at 1. The three checked here fit an order of three flags, two counters and two
    // dates, and the numbers just outside, 0 and 8, give no field.
    EXPECT_EQ(ResetFieldForTag(1), MemberField::Flg1);
    EXPECT_EQ(ResetFieldForTag(5), MemberField::Count2);
    EXPECT_EQ(ResetFieldForTag(7), MemberField::UserDate2);
    EXPECT_FALSE(ResetFieldForTag(0));
    EXPECT_FALSE(ResetFieldForTag(8));
}

TEST_F(MemberStoreTest, BulkCommandsChangeExactlyTheSelection)
{
    Fill(6);
    const QList<int> selection = {2, 4, 5};
    // The second argument is the flag's number counted from 1, so 3 means Flg3. The result is the
    // number of members changed.
    EXPECT_EQ(SetFlagForMembers(1, 3, true, selection), 3);
    EXPECT_EQ(Having(u"Flg3"_qs, 1), selection);
    EXPECT_EQ(SetFlagForMembers(1, 3, false, {4}), 1);
    EXPECT_EQ(Having(u"Flg3"_qs, 1), (QList<int>{2, 5}));

    EXPECT_EQ(SetDateForMembers(1, 2, u"20240405"_qs, selection), 3);
    EXPECT_EQ(Having(u"UserDate2"_qs, u"20240405"_qs), selection);

    SetPaused(1, 6, true);
    EXPECT_EQ(Having(u"Sleep"_qs, 1), QList<int>{6});

    EXPECT_EQ(Value(u"Flg3 + Sleep"_qs, 2, 1), 0) << "the other magazine's member 1 is untouched";
    EXPECT_EQ(Text(u"UserDate2"_qs, 2, 1), u"");
    // An empty selection changes nobody; it does not stand for the whole magazine.
    EXPECT_EQ(SetFlagForMembers(1, 1, true, {}), 0);
}

TEST_F(MemberStoreTest, CounterModesInTheStore)
{
    Fill(3);
    ExecuteSql(u"update MagUser set Count1 = 1234 where MagIdx = 1"_qs);
    // Must follow the update above, which would otherwise overwrite the NULL with 1234.
    ExecuteSql(u"update MagUser set Count1 = NULL where MagIdx = 1 and UserIdx = 3"_qs);
    struct Step {
        CounterMode mode;
        qint64 value;
        QList<int> selection;
        qint64 expected1, expected2, expected3;
        const char* fault;
    };
    // Each step starts from what the last one left. Member 1 goes 1234 + 5 = 1239, then 1239 -
    // 1300 = -61; member 3 goes from NULL to 5, then is set to 7.
    const Step steps[] = {
        {CounterMode::Add, 5, {1, 3}, 1239, 1234, 5, "add; a NULL counter counts as 0"},
        {CounterMode::Subtract, 1300, {1}, -61, 1234, 5, "subtracting below zero stores a negative number"},
        {CounterMode::Set, 7, {2, 3}, -61, 7, 7, "set"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ChangeCounterForMembers(1, 1, s.mode, s.value, s.selection), s.selection.size()) << s.fault;
        EXPECT_EQ(Value(u"Count1"_qs, 1, 1), s.expected1) << s.fault;
        EXPECT_EQ(Value(u"Count1"_qs, 1, 2), s.expected2) << s.fault;
        EXPECT_EQ(Value(u"Count1"_qs, 1, 3), s.expected3) << s.fault;
    }
    EXPECT_EQ(Value(u"Count2"_qs, 1, 1), 0) << "the other counter stays";
}

TEST_F(MemberStoreTest, CounterLeavingTheThirtyTwoBitRangeIsRefusedWithNothingWritten)
{
    Fill(2);
    ExecuteSql(u"update MagUser set Count2 = 2147483000 where MagIdx = 1 and UserIdx = 2"_qs);
    struct Case {
        CounterMode mode;
        qint64 value;
    };
    // The last two amounts would overflow even 64-bit arithmetic: 2147483000 plus the largest
    // qint64, and 0 minus the smallest. The range has to be checked without computing such a sum
    // first.
    const Case refused[] = {
        {CounterMode::Add, 1000},             // member 2 would pass 2147483647
        {CounterMode::Subtract, 2147483649},  // member 1 would pass -2147483648
        {CounterMode::Set, 2147483648},
        {CounterMode::Add, std::numeric_limits<qint64>::max()},
        {CounterMode::Subtract, std::numeric_limits<qint64>::min()},
    };
    for (const Case& c : refused) {
        EXPECT_THROW(ChangeCounterForMembers(1, 2, c.mode, c.value, {1, 2}), CounterRangeError) << c.value;
        // Member 1 stands at 0 and could take the 1000 of the first case. That it stays 0 shows
        // one member out of range refuses the command for the whole selection.
        EXPECT_EQ(Value(u"Count2"_qs, 1, 1), 0) << "nothing half-written";
        EXPECT_EQ(Value(u"Count2"_qs, 1, 2), 2147483000);
    }
    // 2147483000 + 647 is exactly 2147483647, the largest value allowed.
    EXPECT_EQ(ChangeCounterForMembers(1, 2, CounterMode::Add, 647, {1, 2}), 2) << "the edge itself fits";
    EXPECT_EQ(Value(u"Count2"_qs, 1, 2), 2147483647);
}

TEST_F(MemberStoreTest, ResetChangesEveryMemberOfTheMagazineOnly)
{
    Fill(4);
    SetFlagForMembers(1, 1, true, {1, 2, 3, 4});
    SetFlagForMembers(2, 1, true, {1});
    ChangeCounterForMembers(1, 2, CounterMode::Set, 9, {2, 3});
    EXPECT_EQ(ResetFieldForAllMembers(1, MemberField::Flg1), 4);
    // Only members 2 and 3 held a 9, but the count is 4: members whose value was already 0 are
    // counted too.
    EXPECT_EQ(ResetFieldForAllMembers(1, MemberField::Count2), 4);
    EXPECT_EQ(ResetFieldForAllMembers(1, MemberField::UserDate1, u"20250101"_qs), 4);
    EXPECT_TRUE(Having(u"Flg1"_qs, 1).isEmpty());
    EXPECT_TRUE(Having(u"Count2"_qs, 9).isEmpty());
    EXPECT_EQ(Having(u"UserDate1"_qs, u"20250101"_qs), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(Value(u"Flg1"_qs, 2, 1), 1) << "another magazine keeps its value";
}

TEST_F(MemberStoreTest, LargeSelectionsBindAsOneParameter)
{
    // More numbers than SQLite takes as separate parameters (32766).
    constexpr int n = 40000;
    Fill(n);
    // Holds 20001 odd numbers, 1 to 40001. The last is one past the highest member, so 20000 rows
    // change and MissingMembers reports 40001 alone.
    QList<int> selection(n / 2 + 1);
    for (int i = 0; i < selection.size(); ++i)
        selection[i] = 2 * i + 1;  // the odd ones
    EXPECT_EQ(SetFlagForMembers(1, 2, true, selection), n / 2);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where MagIdx = 1 and Flg2 = 1 and UserIdx % 2 = 1"_qs), n / 2);
    // Counts over all magazines and all numbers. Being equal to the count above, it leaves no flag
    // on an even number or in magazine 2.
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg2 = 1"_qs), n / 2);
    EXPECT_EQ(MissingMembers(1, selection), QList<int>{n + 1});
}

TEST_F(MemberStoreTest, HomePagesInStoreOrderWithEmptyOnes)
{
    for (const char16_t* url : {u"http://a.example/", u"", u"http://c.example/"}) {
        // The same address goes in three times, as InsertMember does not refuse duplicates. The
        // members get numbers 1 to 3 in the order of the urls.
        MemberValues v = Member(u"x@example.jp"_qs);
        v.url = QString::fromUtf16(url);
        InsertMember(1, v);
    }
    // Asked for as 3, 1, 2, the pages come back in the order 1, 2, 3. Member 2 has no url and
    // still takes a place, as an empty string.
    EXPECT_EQ(HomePages(1, {3, 1, 2}), (QStringList{u"http://a.example/"_qs, QString(), u"http://c.example/"_qs}));
    EXPECT_EQ(HomePages(1, {2}), QStringList{QString()});
    EXPECT_TRUE(HomePages(1, {}).isEmpty());
}

}  // namespace
