// Recipient conditions over a small store: which members each of the fourteen selects,
// their descriptions, the checks before sending, and the free condition's guard.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "sending/ConditionText.h"
#include "sending/Conditions.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Seeds a small store with two magazines and checks which members BuildTargetClause selects for
// each recipient condition. SetUp turns the Seed rows into members of magazine 1; Inputs makes up
// the values a user would enter, and Selected builds the clause from them, runs it and returns the
// names. Member, magazine and issue numbers are written out in the expectations, so the order of
// the inserts matters. The tests after that need no fixture: they cover the checks before sending,
// the guard on free conditions and the inputs the condition page shows.
struct Seed {
    const char16_t* name;
    const char* addDate;
    bool paused;
    std::array<bool, 3> flags;
    qint64 count1;
    const char* date1;  // nullptr: NULL in the store
};

class SendConditionsTest : public ::testing::Test {
protected:
    // Being a member, it is constructed before SetUp runs its inserts and destroyed after the
    // test.
    test::TempStore store;

    void SetUp() override
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        record.fieldNames = DefaultFieldNames();
        // The returned numbers are asserted because the rest of the test file writes magazines 1
        // and 2 as literals.
        ASSERT_EQ(InsertMagazine(record), 1);
        record.name = u"月刊"_qs;
        ASSERT_EQ(InsertMagazine(record), 2);

        // The values sit on and around the limits the tests use. Add dates fall before, on and
        // after 20240405, and counters are 5, 10 and 11 around 10, with a negative one. Dates
        // 20090401 and 20240401 share month and day but not the year. The paused member matches
        // many of the conditions, so it shows up if the pause is ever ignored.
        const Seed seeds[] = {
            {u"a", "20240101", false, {true, false, false}, 5, "20090401"},
            {u"b", "20240405", false, {false, true, false}, 10, "20240401"},
            {u"c", "20240406", false, {false, false, true}, 11, ""},
            {u"paused", "20240101", true, {true, true, true}, 10, "20090401"},
            {u"d", "20240405", false, {false, false, false}, -3, nullptr},
        };
        for (const Seed& s : seeds) {
            MemberValues v;
            v.name = QString::fromUtf16(s.name);
            v.address = v.name + u"@example.jp";
            v.paused = s.paused;
            v.flags = s.flags;
            // Members are inserted in table order, so a and b become members 1 and 2, the numbers
            // the send history below relies on.
            const int userIdx = InsertMember(1, v, QString::fromLatin1(s.addDate));
            Query q;
            q.add(u"update MagUser set Count1 = :c, UserDate1 = :d where MagIdx = 1 and UserIdx = :u"_qs);
            q.bind(u":c"_qs, s.count1);
            // Empty text and NULL are stored as different values, since the date conditions must
            // tell them apart: c gets the first, d the second.
            if (s.date1)
                q.bind(u":d"_qs, QString::fromLatin1(s.date1));
            else
                q.bindNull(u":d"_qs);
            q.bind(u":u"_qs, userIdx);
            q.execute();
        }
        // Another magazine's member matches every flag, counter and date above.
        MemberValues other;
        // A clause that forgot to limit the magazine would bring this name into the results.
        other.name = u"other"_qs;
        other.address = u"other@example.jp"_qs;
        other.flags = {true, true, true};
        other.dates = {u"20090401"_qs, u"20090401"_qs};
        InsertMember(2, other, u"20240101"_qs);

        // Issue 1 of magazine 1 went to a and b; issue 2 of magazine 2 to its member.
        ExecuteSql(u"insert into MagHist (MagIdx, MagCnt, MagUser) values (1, 1, 1), (1, 1, 2), (2, 2, 1)"_qs);
    }

    // Builds the clause for magazine 1, runs it and returns the sorted names, so expectations do
    // not depend on row order. Duplicates are kept in the list, so a member selected twice fails
    // the comparison.
    static QStringList Selected(const ConditionInputs& in)
    {
        const TargetCondition t = BuildTargetClause(in, 1, DefaultFieldNames());
        QStringList names;
        ForEachTarget(t.clause, [&](const TargetRow& row) { names << row.name; });
        names.sort();
        // The count and the listing run from the same clause and must agree; a difference would
        // show the user a number that is not the number of mails.
        EXPECT_EQ(CountTargets(t.clause), names.size()) << t.clause.text.toStdString();
        return names;
    }
};

// The defaults let a row name just what its condition uses. The choice counts from 0, with -1 for
// none chosen, so 2 means the third flag. The free text serves as both SQL and display form, which
// is why its description is the same string.
ConditionInputs Inputs(int condition, const char* date = "20240405", DateKind kind = DateKind::FullDate,
                       qint64 number = 0, int choice = -1, const QString& freeSql = {})
{
    ConditionInputs in;
    in.condition = condition;
    in.date = QDate::fromString(QString::fromLatin1(date), u"yyyyMMdd"_qs);
    in.dateKind = kind;
    in.number = number;
    in.choice = choice;
    in.freeSql = freeSql;
    in.freeDisplay = freeSql;
    return in;
}

// Each row runs one condition through Selected and, where a description is given, compares the
// wording as well. Rows with left-over inputs of another condition check that these are ignored.
TEST_F(SendConditionsTest, EachConditionSelectsItsMembersAndNeverPausedOrForeignOnes)
{
    struct Case {
        const char* what;  // the fault the row would catch
        ConditionInputs in;
        QStringList expected;
        // Left empty where the wording is not under test; such rows check the selection alone.
        QString description;
    };
    // Traced for the add date: from 20240405 on, b and d match on the day itself, c is a day later
    // and a is out. For date 1 up to 20240401, a is earlier, b is equal, and c's empty text sorts
    // before any date; d's NULL makes the comparison NULL, which never selects.
    const Case cases[] = {
        {"no condition still leaves out paused members", Inputs(1), {"a", "b", "c", "d"}, u"無条件"_qs},
        {"added on or after the day", Inputs(2), {"b", "c", "d"}, u"2024/04/05以降に追加されたメンバー"_qs},
        {"a month-day kind left over must not shorten the date", Inputs(2, "20240405", DateKind::MonthDay),
         {"b", "c", "d"}, u"2024/04/05以降に追加されたメンバー"_qs},
        {"added up to the day", Inputs(3), {"a", "b", "d"}, u"2024/04/05以前からのメンバー"_qs},
        {"flag on", Inputs(4, "20240405", DateKind::FullDate, 0, 0), {"a"}, u"フラグ１がONのメンバー"_qs},
        {"flag off", Inputs(5, "20240405", DateKind::FullDate, 0, 2), {"a", "b", "d"}, u"フラグ３がOFFのメンバー"_qs},
        {"received issue 1", Inputs(6, "20240405", DateKind::FullDate, 1), {"a", "b"},
         u"発行番号=1でメールを送信したメンバー"_qs},
        {"another magazine's issue selects nobody", Inputs(6, "20240405", DateKind::FullDate, 2), {}, {}},
        {"did not receive issue 1, each once", Inputs(7, "20240405", DateKind::FullDate, 1), {"c", "d"},
         u"発行番号=1でメールを送信していないメンバー"_qs},
        {"another magazine's issue: everyone", Inputs(7, "20240405", DateKind::FullDate, 2), {"a", "b", "c", "d"}, {}},
        {"counter at least", Inputs(8, "20240405", DateKind::FullDate, 10, 0), {"b", "c"}, u"数字１が10以上のメンバー"_qs},
        {"counter at most, negatives included", Inputs(9, "20240405", DateKind::FullDate, 10, 0), {"a", "b", "d"},
         u"数字１が10以下のメンバー"_qs},
        {"counter equal", Inputs(10, "20240405", DateKind::FullDate, 11, 0), {"c"}, u"数字１が11のメンバー"_qs},
        {"date on or after: empty and NULL never", Inputs(11, "20240401", DateKind::FullDate, 0, 0), {"b"},
         u"日付１が2024/04/01以降のメンバー"_qs},
        {"date up to: empty text counts as earliest, NULL not",
         Inputs(12, "20240401", DateKind::MonthDay, 0, 0), {"a", "b", "c"}, u"日付１が2024/04/01以前のメンバー"_qs},
        {"date equal, full", Inputs(13, "20090401", DateKind::FullDate, 0, 0), {"a"}, u"日付１が2009/04/01のメンバー"_qs},
        {"1 April of any year", Inputs(13, "20090401", DateKind::MonthDay, 0, 0), {"a", "b"},
         u"日付１が04/01のメンバー"_qs},
        {"an empty free condition restricts nothing", Inputs(14), {"a", "b", "c", "d"}, u"無条件"_qs},
        {"a free or cannot reach paused or foreign members",
         Inputs(14, "20240405", DateKind::FullDate, 0, -1, u"U.Flg1 = 1 or U.Flg2 = 1"_qs), {"a", "b"},
         u"U.Flg1 = 1 or U.Flg2 = 1"_qs},
    };
    for (const Case& c : cases) {
        // Adds the row's description to any failure message, including one raised inside Selected.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Selected(c.in), c.expected);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(BuildTargetClause(c.in, 1, DefaultFieldNames()).description, c.description);
        }
    }
}

// Entered values must reach the database as bound parameters. The test looks for them in the SQL
// text, where they must not appear.
TEST_F(SendConditionsTest, MemberValuesAreBoundNotPasted)
{
    const TargetCondition t = BuildTargetClause(Inputs(13, "20090401", DateKind::MonthDay, 0, 0), 1, DefaultFieldNames());
    EXPECT_FALSE(t.clause.text.contains(u"0401"_qs));
    // The number is one that would not turn up in the clause by chance. Choice 1 picks the second
    // counter, and its column name does stand in the text, because SQL cannot bind a column name.
    const TargetCondition n = BuildTargetClause(Inputs(8, "20240405", DateKind::FullDate, 123456, 1), 1, DefaultFieldNames());
    EXPECT_FALSE(n.clause.text.contains(u"123456"_qs));
    EXPECT_TRUE(n.clause.text.contains(u"U.Count2"_qs));
}

TEST_F(SendConditionsTest, FreeConditionFromAConditionFileUsesTheMagazinesNames)
{
    // The display form uses the magazine's field names and keeps its line breaks through the
    // conversion. The month-day form becomes four characters from the fifth on: 20240401 gives
    // 0401. So a matches by its flag and its date, b by its date alone.
    const QString display = u"フラグ１ = ON \r\n OR \r\n日付１(月日) = '0401' \r\n"_qs;
    const QString sql = ToSqlForm(display, DefaultFieldNames());
    EXPECT_EQ(sql, u"U.Flg1 = 1 \r\n OR \r\nmid(U.UserDate1,5,4) = '0401' \r\n"_qs);
    EXPECT_EQ(Selected(Inputs(14, "20240405", DateKind::FullDate, 0, -1, sql)), (QStringList{"a", "b"}));
}

// Starts from a check that passes and lets each row spoil a copy of it. Rows that break two things
// at once fix the order: with neither server nor magazine, the server is the one reported.
TEST(SendCheck, ChecksRunInOrderAndStopAtTheFirst)
{
    SendCheck ok;
    ok.smtpServer = u"smtp.example.jp"_qs;
    ok.magazine = 1;
    ok.subject = u"件名"_qs;
    ok.body = u"本文"_qs;
    // The focus tells which input the user should be taken to; problems that belong to no single
    // input expect None.
    struct Case {
        const char* what;
        std::function<void(SendCheck&)> change;
        QString message;  // empty: passes
        SendFocus focus;
    };
    // The choice is checked against what the condition offers: a date condition has two dates, so
    // index 1 passes and 2 is refused, although a third flag exists.
    const Case cases[] = {
        {"all given", [](SendCheck&) {}, {}, SendFocus::None},
        {"no server before anything", [](SendCheck& c) { c.smtpServer.clear(); c.magazine = -1; },
         u"SMTPサーバが設定されていません。"_qs, SendFocus::None},
        {"no server is fine for a dry run", [](SendCheck& c) { c.smtpServer.clear(); c.checkServer = false; }, {},
         SendFocus::None},
        {"no magazine", [](SendCheck& c) { c.magazine = -1; c.subject.clear(); }, u"マガジン名を選択してください。"_qs,
         SendFocus::None},
        {"no subject", [](SendCheck& c) { c.subject.clear(); c.body.clear(); }, u"件名が未入力です。"_qs, SendFocus::Subject},
        {"no body", [](SendCheck& c) { c.body.clear(); }, u"本文が未入力です。"_qs, SendFocus::Body},
        {"listing needs neither", [](SendCheck& c) { c.forSending = false; c.subject.clear(); c.body.clear(); }, {},
         SendFocus::None},
        {"a counter condition with no counter chosen", [](SendCheck& c) { c.condition = 8; },
         u"フラグが選択されていません。"_qs, SendFocus::Choice},
        {"a date condition with a chosen date", [](SendCheck& c) { c.condition = 13; c.choice = 1; }, {}, SendFocus::None},
        {"a flag beyond the two dates", [](SendCheck& c) { c.condition = 11; c.choice = 2; },
         u"フラグが選択されていません。"_qs, SendFocus::Choice},
        {"an empty free condition sends to everyone", [](SendCheck& c) { c.condition = 14; }, {}, SendFocus::None},
        {"a password that cannot be opened, told with the server settings before the magazine",
         [](SendCheck& c) { c.passwordProblem = u"鍵がありません"_qs; c.magazine = -1; }, u"鍵がありません"_qs,
         SendFocus::None},
        {"listing needs no password", [](SendCheck& c) { c.passwordProblem = u"鍵がありません"_qs; c.forSending = false; },
         {}, SendFocus::None},
        {"a free condition that closes the parentheses", [](SendCheck& c) { c.condition = 14; c.freeSql = u"1) or (1"_qs; },
         u"詳細設定の条件式が使えません。" + ConditionStructureProblem(u"1) or (1"_qs), SendFocus::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each row, so that one row's change does not carry over to the next.
        SendCheck check = ok;
        c.change(check);
        // No problem is turned into an empty message and focus None, so passing rows go through
        // the same two comparisons as failing ones.
        const std::optional<SendProblem> problem = ValidateSend(check);
        EXPECT_EQ(problem ? problem->message : QString(), c.message);
        EXPECT_EQ(problem ? problem->focus : SendFocus::None, c.focus);
    }
}

TEST(FreeCondition, ParenthesesAndStatementEndsOutsideQuotesAndCommentsAreChecked)
{
    struct Case {
        const char16_t* sql;
        bool usable;
    };
    // Parentheses inside quotes do not count, and a doubled quote stays inside its string. Equal
    // numbers are not enough: "1) or (1" has one of each, but the first closes something the
    // condition never opened, which would let the "or" escape parentheses put around it. A
    // semicolon outside quotes and an unclosed quote are refused too.
    const Case cases[] = {
        {u"U.Flg1 = 1 or U.Flg2 = 1", true},
        {u"(U.Flg1 = 1) and (U.Count1 > 3)", true},
        {u"U.UserName = ')' or U.UserName = \"(\"", true},
        {u"U.UserName = 'it''s )'", true},
        // Comments and [ ] identifiers are refused outright: the layers a statement passes
        // through quote and end them differently.
        {u"[odd)name] = 1", false},
        {u"U.Flg1 = 1 -- ) closing in a comment", false},
        {u"U.Flg1 = 1 /* ( */", false},
        {u"1) or (1", false},
        {u"U.Flg1 = (1", false},
        {u"U.Flg1 = 1); delete from MagUser; --", false},
        {u"U.Flg1 = 1; select 1", false},
        {u"U.UserName = 'open", false},
        {u"U.Flg1 = 1 /* open", false},
    };
    // Only whether a problem is reported is compared, not its wording.
    for (const Case& c : cases)
        EXPECT_EQ(FreeConditionProblem(QString::fromUtf16(c.sql)).isEmpty(), c.usable) << QString::fromUtf16(c.sql).toStdString();
}

TEST(ConditionPage, InputsShownPerCondition)
{
    // The list of conditions must have as many entries as the constant says, or the numbers used
    // to look up a layout would no longer match it.
    EXPECT_EQ(ConditionEntries().size(), kConditionCount);
    // Conditions 2 and 12 both force the full date, but 2 shows the button for it and 12 shows
    // none. Condition 13 alone of these three leaves the kind to the user, so it has both buttons
    // and no forced kind.
    const ConditionLayout two = LayoutForCondition(2);
    EXPECT_TRUE(two.showDate && two.showFullDateButton && !two.showMonthDayButton);
    EXPECT_EQ(two.forcedKind, DateKind::FullDate);
    const ConditionLayout twelve = LayoutForCondition(12);
    EXPECT_TRUE(twelve.showDate && !twelve.showFullDateButton && !twelve.showMonthDayButton);
    EXPECT_EQ(twelve.forcedKind, DateKind::FullDate);
    const ConditionLayout thirteen = LayoutForCondition(13);
    EXPECT_TRUE(thirteen.showFullDateButton && thirteen.showMonthDayButton);
    EXPECT_FALSE(thirteen.forcedKind.has_value());
    // The same number input serves issue numbers and counter values, so its label has to follow
    // the condition; the choice caption does likewise for flags, counters and dates.
    EXPECT_EQ(LayoutForCondition(6).numberLabel, u"発行番号"_qs);
    EXPECT_EQ(LayoutForCondition(9).numberLabel, u"カウンタ値"_qs);
    EXPECT_EQ(LayoutForCondition(5).choiceCaption, u"フラグの選択"_qs);
    EXPECT_EQ(LayoutForCondition(10).choiceCaption, u"カウンタの選択"_qs);
    EXPECT_EQ(LayoutForCondition(11).choiceCaption, u"日付の選択"_qs);
    EXPECT_TRUE(LayoutForCondition(14).showFreeButton);
    EXPECT_FALSE(LayoutForCondition(1).showDate || LayoutForCondition(1).showNumber || LayoutForCondition(1).showFreeButton);
    // The entries are the magazine's own field names in index order, so their positions are the
    // choice values the conditions take. They are compared exactly, down to full-width and
    // half-width digits.
    EXPECT_EQ(ChoiceEntries(ChoiceKind::Counter, DefaultFieldNames()), (QStringList{u"数字１"_qs, u"数字2"_qs}));
    EXPECT_EQ(ChoiceEntries(ChoiceKind::Date, DefaultFieldNames()), (QStringList{u"日付１"_qs, u"日付２"_qs}));
}

}  // namespace
