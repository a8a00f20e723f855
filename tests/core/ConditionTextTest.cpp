// The free send condition: the editor's inserted texts, the translation between display
// and SQL form, the structure check, the check against the store, the read-only scope
// the check runs in, and condition files.

#include "platform/Cp932.h"
#include "platform/Error.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"
#include "store/Authorizer.h"
#include "store/Store.h"
#include "support/IssueRows.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

using namespace yorukana;

namespace {

// A name's place here is its item position less one: positions 1 to 3 are flags, 4 and 5 counters,
// 6 and 7 dates. The fifth name ends in an ASCII 2 while the others use full-width digits, so
// expected texts have to copy it exactly to match.
const QStringList kConditionNames = {u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"数字１"_qs,
                                     u"数字2"_qs,   u"日付１"_qs,   u"日付２"_qs};

// Everything the store holds, as text, to tell whether a statement changed anything.
QString StoreContents()
{
    QString all;
    Query schema;
    // Ordered by name so that two snapshots of an unchanged store list the schema alike.
    schema.setText(u"select type, name, sql from sqlite_master order by name"_qs);
    QStringList tables;
    for (schema.open(); !schema.eof(); schema.next()) {
        all += schema.text(0) + u' ' + schema.text(1) + u' ' + schema.text(2) + u'\n';
        // Indexes and other schema objects are covered by their SQL text alone; tables are also
        // gathered here, and their rows read once the schema query has run to its end.
        if (schema.text(0) == u"table")
            tables << schema.text(1);
    }
    for (const QString& table : tables) {
        Query rows;
        // A table name cannot be a bound parameter, so it is joined into the text unquoted. This
        // works only while the store's table names need no quoting.
        rows.setText(u"select * from " + table);
        for (rows.open(); !rows.eof(); rows.next()) {
            for (int c = 0; c < rows.fieldCount(); ++c)
                all += rows.text(c) + u'|';
            all += u'\n';
        }
    }
    return all + u"user_version " + QString::number(SelectInteger(u"pragma user_version"_qs));
}

TEST(ConditionTextTest, ItemTexts)
{
    // The day is passed in rather than read from the clock, so the expected texts hold whenever
    // the test runs. Both dates have a one-digit month and day, which shows up a lost leading
    // zero.
    const QDate april5(2004, 4, 5), january9(2004, 1, 9);
    struct Case {
        int position;
        QString name, op;
        int value;
        QDate today;
        QString expected;
        const char* fault;
    };
    // The value is an index into the item's choices. For a flag 0 is OFF and 1 is ON; for a date 0
    // is the full date, 1 month and day, 2 the year, 3 the month and 4 the day. So position 7 with
    // value 1 on 9 January 2004 gives '0109'.
    const Case cases[] = {
        {1, u"フラグ１"_qs, u"="_qs, 1, april5, u"フラグ１ = ON \r\n"_qs, "flag value taken from the choice"},
        {3, u"フラグ３"_qs, u"<>"_qs, 0, april5, u"フラグ３ <> OFF \r\n"_qs, "OFF is the first value"},
        {4, u"数字１"_qs, u">="_qs, 0, april5, u"数字１ >= 0 \r\n"_qs, "a counter stands as 0"},
        {6, u"日付１"_qs, u">="_qs, 1, april5, u"日付１(月日) >= '0405' \r\n"_qs, "month and day as mmdd"},
        {7, u"日付２"_qs, u"="_qs, 0, january9, u"日付２(年月日) = '20040109' \r\n"_qs, "full date as yyyymmdd"},
        {7, u"日付２"_qs, u"<"_qs, 1, january9, u"日付２(月日) < '0109' \r\n"_qs, "leading zeros kept"},
        {6, u"日付１"_qs, u"="_qs, 2, january9, u"日付１(年) = '2004' \r\n"_qs, "year"},
        {6, u"日付１"_qs, u"="_qs, 3, january9, u"日付１(月) = '01' \r\n"_qs, "month with its zero"},
        {6, u"日付１"_qs, u"="_qs, 4, january9, u"日付１(日) = '09' \r\n"_qs, "day with its zero"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemText(c.position, c.name, c.op, c.value, c.today), c.expected) << c.fault;

    EXPECT_EQ(ItemOperators(ItemKind::Flag), (QStringList{u"="_qs, u"<>"_qs}));
    EXPECT_EQ(ItemOperators(ItemKind::Date).size(), 6);
    EXPECT_EQ(ItemValues(ItemKind::Counter), QStringList{u"数字"_qs});
    // These positions lie at the edges of the kinds: 3 is the last flag, 5 the last counter and 6
    // the first date.
    EXPECT_EQ(ItemKindAt(3), ItemKind::Flag);
    EXPECT_EQ(ItemKindAt(5), ItemKind::Counter);
    EXPECT_EQ(ItemKindAt(6), ItemKind::Date);

    // The texts are compared whole, so the two spaces before the line break are part of what the
    // editor inserts.
    EXPECT_EQ(ConnectorText(0), u" AND  \r\n"_qs);
    EXPECT_EQ(ConnectorText(1), u" OR  \r\n"_qs);
    EXPECT_EQ(ConnectorText(-1), u" \r\n"_qs) << "no connector chosen: only the space and the line break";
}

TEST(ConditionTextTest, TranslationToSqlForm)
{
    // The first flag's name becomes the beginning of both date names. Flags are replaced before
    // dates, so 日付１(年) has already turned into U.Flg1１(年) when the date's turn comes, and the date
    // name is no longer found.
    QStringList spoiling = kConditionNames;
    spoiling[0] = u"日付"_qs;
    // With an empty date name, the name followed by "(年月日)" would be just "(年月日)". The case that
    // uses this list contains that text to show it is left alone.
    QStringList unnamed = kConditionNames;
    unnamed[0].clear();
    unnamed[5].clear();
    struct Case {
        QString display;
        QStringList names;
        QString sql;
        const char* fault;
    };
    // Dates are compared as yyyymmdd text, and mid counts from 1. In 20040405 the year is
    // mid(…,1,4), the month mid(…,5,2), the day mid(…,7,2), and month with day mid(…,5,4), which
    // gives 0405. The full date needs no mid and is the bare column.
    const Case cases[] = {
        {u"フラグ１ = ON AND 日付１(月日) >= '0405'"_qs, kConditionNames,
         u"U.Flg1 = 1 AND mid(U.UserDate1,5,4) >= '0405'"_qs, "names, date part and ON"},
        {u"フラグ２ = Off or フラグ３ = oN"_qs, kConditionNames, u"U.Flg2 = 0 or U.Flg3 = 1"_qs, "ON and OFF in any letter case"},
        {u"数字１ >= 3 and 数字2 < 10"_qs, kConditionNames, u"U.Count1 >= 3 and U.Count2 < 10"_qs, "counters"},
        {u"日付２(年月日) <= '20040405' or 日付２(年) = '2004' or 日付２(月) = '04' or 日付２(日) = '05'"_qs, kConditionNames,
         u"U.UserDate2 <= '20040405' or mid(U.UserDate2,1,4) = '2004' or mid(U.UserDate2,5,2) = '04' or "
         u"mid(U.UserDate2,7,2) = '05'"_qs,
         "every date part"},
        {u"フラグ１ = ON\r\n AND \r\n数字１ >= 0 \r\n"_qs, kConditionNames, u"U.Flg1 = 1\r\n AND \r\nU.Count1 >= 0 \r\n"_qs,
         "line breaks stay"},
        // Quoted text is translated too: "on" inside a value becomes 1 (both of them).
        {u"U.UserName = 'London'"_qs, kConditionNames, u"U.UserName = 'L1d1'"_qs, "ON inside a quoted value"},
        {u"日付１(年) = '2004'"_qs, spoiling, u"U.Flg1１(年) = '2004'"_qs, "names replaced in their fixed order"},
        {u"ふらぐ１ = 1 and U.UserAdrs like '%.jp'"_qs, kConditionNames, u"ふらぐ１ = 1 and U.UserAdrs like '%.jp'"_qs,
         "text that matches nothing stays"},
        {u"(年月日) = 'x' and フラグ２ = 1"_qs, unnamed, u"(年月日) = 'x' and U.Flg2 = 1"_qs, "an empty name is skipped"},
        {QString(), kConditionNames, QString(), "empty stays empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToSqlForm(c.display, c.names), c.sql) << c.fault;
}

TEST(ConditionTextTest, DisplayTermsInMessages)
{
    struct Case {
        QString text, expected;
        const char* fault;
    };
    // The mid forms have to be turned back before the bare column they contain. In the other
    // order, mid(U.UserDate1,5,4) would become mid(日付１(年月日),5,4) and no longer match its date
    // part.
    const Case cases[] = {
        {u"no such column: U.Flg1"_qs, u"no such column: フラグ１"_qs, "flag column"},
        {u"near \"mid(U.UserDate1,5,4)\""_qs, u"near \"日付１(月日)\""_qs, "date part before its bare column"},
        {u"U.UserDate2 and mid(U.UserDate2,7,2)"_qs, u"日付２(年月日) and 日付２(日)"_qs, "bare and part together"},
        {u"U.Count2 is 1"_qs, u"数字2 is 1"_qs, "the 1 stays: values are not turned back into ON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToDisplayTerms(c.text, kConditionNames), c.expected) << c.fault;

    // A condition built with the editor's items reads back as it was typed.
    const QString typed = u"フラグ３ <> 0 AND 数字2 >= 0 AND 日付２(月) = '04' AND 日付１(年月日) > '20040101'"_qs;
    // The round trip is exact only because the text writes its flag value as 0. ON and OFF become
    // 1 and 0 on the way to SQL and are not restored, since a 1 may equally have been typed as a
    // number.
    EXPECT_EQ(ToDisplayTerms(ToSqlForm(typed, kConditionNames), kConditionNames), typed);
}

TEST(ConditionTextTest, StructureThatCouldLeaveTheParentheses)
{
    struct Case {
        QString sql;
        bool refused;
        const char* fault;
    };
    // The condition is placed as "(condition) and U.Sleep = 0 and …". With "1=1) or (1=1" that
    // reads "(1=1) or (1=1) and U.Sleep = 0 …", and because AND binds tighter than OR, the first
    // half alone would select everyone. Characters inside quotes cannot do this, so those cases
    // must pass.
    const Case cases[] = {
        {u"U.Flg1 = 1 or U.Flg2 = 1"_qs, false, "a plain condition"},
        {u"(U.Flg1 = 1 or U.Flg2 = 1) and U.UserIdx in (select MagUser from MagHist)"_qs, false, "nested parentheses"},
        {u"U.UserName = 'a(b' or U.UserName = \"c)\""_qs, false, "parentheses inside quoted text"},
        {u"U.UserName = 'it''s; -- /*'"_qs, false, "a doubled quote, ; and comment marks inside quotes"},
        {u"U.UserName = \"say \"\"hi\"\" ;\""_qs, false, "doubled double quotes"},
        {u"U.Count1 - 1 > 0 and U.Count2 / 2 < 3"_qs, false, "minus and slash alone"},
        {u"1=1) or (1=1"_qs, true, "closes the parentheses around it and opens a new pair"},
        {u"1=1; delete from MagUser"_qs, true, "a second statement"},
        {u"U.Flg1 = 1 -- and the rest"_qs, true, "a line comment hides the restriction after it"},
        {u"U.Flg1 = 1 /* and the rest"_qs, true, "a block comment"},
        {u"(U.Flg1 = 1"_qs, true, "an open parenthesis left open"},
        {u"U.Flg1 = 1)"_qs, true, "a parenthesis closed too often"},
        {u"U.UserName = 'abc"_qs, true, "an unclosed quote swallows the restriction"},
        {u"[UserName] = ')'"_qs, true, "bracket quoting differs between the layers"},
        {u"`UserName` = 1"_qs, true, "backtick quoting"},
        {u"U.Flg1 = 1" + QString(QChar(0)) + u") or (1=1", true, "a NUL ends the statement early"},
    };
    for (const Case& c : cases) {
        // An empty text means that the structure is accepted; otherwise the text says what is
        // wrong.
        const QString problem = ConditionStructureProblem(c.sql);
        EXPECT_EQ(!problem.isEmpty(), c.refused) << c.fault << ": " << problem.toStdString();
    }
}

TEST(ReadOnlyScopeTest, AuthorizerTable)
{
    // The fields follow SQLite's authorizer callback, where the meaning of the two strings depends
    // on the action: table and column for a read, but nothing and the function's name for a
    // function call. Either may be null. A null insert table means that no insert is allowed at
    // all.
    struct Case {
        int action;
        const char *first, *second, *insertTable;
        bool allowed;
        const char* fault;
    };
    constexpr int kInsert = SQLITE_INSERT, kPragma = SQLITE_PRAGMA, kRead = SQLITE_READ, kSelect = SQLITE_SELECT,
                  kAttach = SQLITE_ATTACH, kFunction = SQLITE_FUNCTION, kDelete = SQLITE_DELETE, kUpdate = SQLITE_UPDATE,
                  kTransaction = SQLITE_TRANSACTION, kRecursive = SQLITE_RECURSIVE;
    const Case cases[] = {
        {kSelect, nullptr, nullptr, nullptr, true, "select"},
        {kRead, "MagUser", "Flg1", nullptr, true, "reading a column"},
        {kRecursive, nullptr, nullptr, nullptr, true, "recursive common table expressions"},
        {kFunction, nullptr, "mid", nullptr, true, "the store's own functions"},
        {kFunction, nullptr, "LOAD_EXTENSION", nullptr, false, "loading code, in any letter case"},
        {kFunction, nullptr, "readfile", nullptr, false, "reading files"},
        {kFunction, nullptr, "writefile", nullptr, false, "writing files"},
        {kInsert, "MagUser", nullptr, nullptr, false, "inserting"},
        {kInsert, "MagHist", nullptr, "MagHist", true, "the one table inserts may go to"},
        {kInsert, "maghist", nullptr, "MagHist", true, "table names ignore letter case"},
        {kInsert, "MagInfo", nullptr, "MagHist", false, "another table"},
        {kDelete, "MagUser", nullptr, "MagUser", false, "deleting, even from the insert table"},
        {kUpdate, "MagUser", "Sleep", nullptr, false, "updating"},
        {kPragma, "user_version", "5", nullptr, false, "pragmas"},
        {kAttach, "x.db", nullptr, nullptr, false, "attaching files"},
        {kTransaction, "COMMIT", nullptr, nullptr, false, "ending the caller's transaction"},
    };
    // The decision is called directly with its arguments, so this table needs neither an open
    // store nor a scope in force.
    for (const Case& c : cases)
        EXPECT_EQ(ReadOnlyScope::allows(c.action, c.first, c.second, c.insertTable), c.allowed) << c.fault;
}

class ConditionStoreTest : public ::testing::Test {
protected:
    // A member of the fixture, so the store is there before SetUp adds its rows and stays until
    // after the test body.
    test::TempStore store;

    // The first argument is the magazine; the three booleans are paused, flag 1 and flag 2, in
    // that order. The tests count on these exact rows: five members in all, a single one in
    // magazine 2, and only 三 without any flag.
    void SetUp() override
    {
        // Magazine 1: active members with flag 1, with flag 2, with neither; a paused one
        // with both flags. Magazine 2: an active member with both flags.
        test::AddTestMember(1, u"一"_qs, u"one@example.jp"_qs, false, true, false);
        test::AddTestMember(1, u"二"_qs, u"two@example.jp"_qs, false, false, true);
        test::AddTestMember(1, u"三"_qs, u"three@example.jp"_qs, false, false, false);
        test::AddTestMember(1, u"休"_qs, u"paused@example.jp"_qs, true, true, true);
        test::AddTestMember(2, u"他"_qs, u"other@example.jp"_qs, false, true, true);
    }

    // The members of magazine 1 the send page's condition 14 selects with this SQL form.
    QStringList Selected(const QString& sql)
    {
        Query q;
        // Stays in force until the function returns, so opening the query and reading its rows
        // both run under the same read-only limits as the check.
        ReadOnlyScope readOnly;
        q.add(u"select U.UserAdrs from MagUser U"_qs);
        // The parentheses keep an "or" in the condition from reaching past the restrictions.
        // Without them "a or b and U.Sleep = 0" would apply the restriction to b only.
        q.add(u" where (" + sql + u") and U.Sleep = 0 and U.MagIdx = 1");
        // A fixed order lets the tests compare the addresses as a list.
        q.add(u"order by U.UserIdx"_qs);
        QStringList addresses;
        for (q.open(); !q.eof(); q.next())
            addresses << q.text(0);
        return addresses;
    }
};

TEST_F(ConditionStoreTest, CheckAgainstTheStore)
{
    // A count has to go through the rows to the end before it gives its one result, whereas a
    // plain select could stop at the first match and miss an error further on.
    EXPECT_TRUE(ConditionCheckQuery(u"U.Flg1 = 1"_qs).startsWith(u"select count(*) from MagUser U\nwhere "_qs));
    // The third member's counter makes mid's length negative: only a check that reads
    // past the first row sees it.
    ExecuteSql(u"update MagUser set Count1 = 3000000 where UserName = '三'"_qs);

    // Taken after the counter is changed, so any difference found at the end comes from the checks
    // themselves.
    const QString before = StoreContents();
    struct Case {
        QString display;
        bool valid;
        QString messagePart;  // in the warning, after the head
        const char* fault;
    };
    QStringList spoiling = kConditionNames;
    spoiling[0] = u"日付"_qs;
    // Several cases depend on the check keeping the parentheses. "U.Flg1 = 1 limit 1" would be
    // good SQL at the end of a query but not inside them, and "U.Flg1 =" is reported near the
    // closing one. In the last case mid's length for 三 is 2000000 - 3000000 = -1000000, so the
    // failure comes while rows are read, not when the statement is prepared.
    const Case cases[] = {
        {QString(), true, {}, "empty is valid"},
        {u"フラグ１ = ON AND 日付１(月日) >= '0405'"_qs, true, {}, "the editor's own example"},
        {u"U.UserIdx in (select MagUser from MagHist where MagCnt = 3)"_qs, true, {}, "subqueries over other tables"},
        {u"フラグ１ = ON and U.Missing = 1"_qs, false, u"no such column: U.Missing"_qs, "the store's message"},
        {u"1=1) or (1=1"_qs, false, u"「)」に対応する「(」がありません。"_qs, "breaking out of the parentheses"},
        {u"1=1; delete from MagUser"_qs, false, u"「;」は使えません。"_qs, "a second statement"},
        {u"1=1 -- comment"_qs, false, u"コメント"_qs, "a comment"},
        {u"U.Flg1 = 1 limit 1"_qs, false, u"syntax error"_qs, "what only works without the parentheses"},
        {u"U.Flg1 ="_qs, false, u"SQL の書き方に誤りがあります (near \")\": syntax error)"_qs,
         "SQLite's English alone, without a word of what it means"},
        {u"U.Zzz = 1"_qs, false, u"その名前の項目がありません (no such column: U.Zzz)"_qs,
         "SQLite's English alone for a missing column"},
        {u"U.UserIdx in (select 1 from pragma_table_info('MagUser'))"_qs, false, u"not authorized"_qs, "pragmas"},
        {u"mid(U.UserName, 1, 2000000 - U.Count1) <> 'zz'"_qs, false, u"mid: length must not be negative"_qs,
         "a condition that fails on a later member only"},
    };
    for (const Case& c : cases) {
        const TranslatedCondition t = TranslateAndCheck(c.display, kConditionNames);
        EXPECT_EQ(t.check.valid, c.valid) << c.fault << ": " << t.check.message.toStdString();
        // Asked for valid conditions too: the head line is the same whatever the check found, and
        // only a failed check has to give a reason after it.
        const QString warning = ConditionWarning(t.check, kConditionNames);
        EXPECT_TRUE(warning.startsWith(u"条件式が間違っています。\r\n"_qs));
        if (!c.valid) {
            // The reason on a line of its own, named as such.
            const QString reason = warning.section(u"\r\n"_qs, 1);
            // Section 1 onwards is everything after the first line break, so this holds only if
            // the reason begins the second line.
            EXPECT_TRUE(reason.startsWith(u"理由: "_qs)) << c.fault << ": " << warning.toStdString();
            EXPECT_TRUE(reason.contains(c.messagePart)) << c.fault << ": " << warning.toStdString();
        }
    }
    // Typed straight as SQL: the translation would turn its "on" into 1.
    const ConditionCheck loading = CheckCondition(u"load_extension('/tmp/x') is null"_qs);
    EXPECT_FALSE(loading.valid);
    EXPECT_TRUE(loading.message.contains(u"not authorized"_qs)) << loading.message.toStdString();
    // The translation gives U.Flg1１(年) = '2004', which is no longer a date comparison. The mistake
    // has to be caught here, since the translation itself reports nothing.
    const TranslatedCondition spoiled = TranslateAndCheck(u"日付１(年) = '2004'"_qs, spoiling);
    EXPECT_FALSE(spoiled.check.valid) << "a name spoiled by a shorter one fails the check";
    EXPECT_EQ(StoreContents(), before) << "checking changed the store";
}

TEST_F(ConditionStoreTest, FreeConditionKeepsTheRestrictions)
{
    // Four of the five members have one of the flags; the restrictions on pausing and magazine
    // leave two.
    EXPECT_EQ(Selected(ToSqlForm(u"フラグ１ = ON or フラグ２ = ON"_qs, kConditionNames)),
              (QStringList{u"one@example.jp"_qs, u"two@example.jp"_qs}))
        << "the paused member and the other magazine's member have the flags too";
    EXPECT_EQ(Selected(u"U.Sleep = 1 or U.MagIdx = 2"_qs), QStringList()) << "a condition cannot undo the restrictions";
}

TEST_F(ConditionStoreTest, ReadOnlyScopeRefusesWrites)
{
    Query prepared;
    // Writes a column back to itself, so the statement is a real write that can run before and
    // after the scope without altering the contents compared below. Magazine 2 has one member,
    // hence the count of 1.
    prepared.setText(u"update MagUser set Count1 = Count1 where MagIdx = 2"_qs);
    ASSERT_EQ(prepared.execute(), 1);
    const QString before = StoreContents();
    {
        ReadOnlyScope readOnly;
        // One statement for each way of changing something: rows, the header, attached databases
        // and the schema. The attached database is in memory, so no file would be left even if it
        // were let through.
        const QString refused[] = {
            u"delete from MagUser"_qs,
            u"update MagUser set Sleep = 0"_qs,
            u"insert into MagInfo (MagIdx) values (9)"_qs,
            u"pragma user_version = 7"_qs,
            u"attach database ':memory:' as other"_qs,
            u"create table Extra (x)"_qs,
            u"drop table MagHist"_qs,
        };
        for (const QString& sql : refused) {
            Query q;
            q.setText(sql);
            EXPECT_THROW(q.execute(), StoreError) << sql.toStdString();
        }
        // SQLite consults its authorizer while it prepares a statement, not at each step. A
        // statement prepared earlier is therefore refused only if entering the scope makes it be
        // prepared again.
        EXPECT_THROW(prepared.execute(), StoreError) << "a statement prepared before the scope is checked again";
        {
            ReadOnlyScope inner(u"MagHist"_qs);
            Query insert;
            // The "and 0" selects no rows. Permission to insert is decided when the statement is
            // prepared, so this still tests it and leaves MagHist as it was for the comparison at
            // the end.
            insert.setText(u"insert into MagHist (MagIdx, MagCnt, MagUser) select 1, 1, U.UserIdx from MagUser U "
                           u"where U.MagIdx = 1 and 0"_qs);
            EXPECT_NO_THROW(insert.execute()) << "the insert table of the inner scope";
        }
        // The inner scope has ended here. It must bring back the outer scope's rules, under which
        // no table takes inserts, rather than keep its own or lift the limits altogether.
        Query insert;
        insert.setText(u"insert into MagHist (MagIdx, MagCnt, MagUser) values (1, 1, 1)"_qs);
        EXPECT_THROW(insert.execute(), StoreError) << "the outer scope is back after the inner one";
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser"_qs), 5) << "reading still works";
    }
    EXPECT_EQ(StoreContents(), before);
    // The same prepared query once more: leaving the outermost scope has to lift the refusal for
    // statements that already exist, not just for new ones.
    EXPECT_EQ(prepared.execute(), 1) << "after the scope the connection writes again";
}

TEST(ConditionFilesTest, SavedAsCp932WithCrLfAndLoadedWithAnyLineEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"条件.whr"_qs);
    // Has the spaces before line breaks and the double space after AND that the editor's items
    // insert, so trimming on either save or load would fail the comparison.
    const QString display = u"フラグ１ = ON \r\n AND  \r\n日付１(月日) >= '0405' \r\n"_qs;
    SaveConditionFile(path, display);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ToCp932(display)) << "byte for byte the display form, no header";
    EXPECT_EQ(LoadConditionFile(path), display);

    struct Case {
        QByteArray bytes;
        QString display;
        const char* fault;
    };
    // Each kind of line end becomes CR LF, but none is added after a last line that had none: "a =
    // 1\rb = 2" loads without a break at its end.
    const Case cases[] = {
        {QByteArray("a = 1\nb = 2\n"), u"a = 1\r\nb = 2\r\n"_qs, "LF"},
        {QByteArray("a = 1\rb = 2"), u"a = 1\r\nb = 2"_qs, "CR, no line end at the end"},
        {ToCp932(u"数字１ > 0\r\n"), u"数字１ > 0\r\n"_qs, "CP932 text with CR LF"},
        {QByteArray("\xEF\xBB\xBF") + u"日付２(年) = '2004'"_qs.toUtf8(), u"日付２(年) = '2004'"_qs, "UTF-8 with a BOM"},
    };
    for (const Case& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closing writes out what is still buffered; LoadConditionFile opens the file for itself
        // and might otherwise find it empty.
        f.close();
        EXPECT_EQ(LoadConditionFile(path), c.display) << c.fault;
    }
    EXPECT_THROW(LoadConditionFile(dir.filePath(u"missing.whr"_qs)), FileError);
    // Saving does not create missing folders; it fails with the same error type as loading a
    // missing file.
    EXPECT_THROW(SaveConditionFile(dir.filePath(u"no/such/folder/x.whr"_qs), display), FileError);
}

// A condition saved with "?" in place of 𠮷 selected other members. Whatever CP932 does
// not read back exactly (〜 comes back as ～) is saved as UTF-8 with a byte order mark.
TEST(ConditionFilesTest, ConditionsCp932CannotHoldAreSavedAsUtf8AndLoadBackExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"条件.whr"_qs);
    const struct {
        QString display;
        bool utf8;
        const char* fault;
    } cases[] = {
        {u"U.UserName = '𠮷田'"_qs, true, "𠮷 saved as ?"},
        {u"U.UserName like '%😀%'"_qs, true, "an emoji saved as ?"},
        {u"U.UserName = '波〜'"_qs, true, "a wave dash saved as a full-width tilde"},
        {u"U.UserName = '波～' and フラグ１ = ON"_qs, false, "text CP932 holds saved as UTF-8"},
    };
    // All cases save to one path, with the CP932 case last, so it also shows that a byte order
    // mark from the save before does not survive.
    for (const auto& c : cases) {
        // The result of saving tells whether the file was written as UTF-8.
        EXPECT_EQ(SaveConditionFile(path, c.display), c.utf8) << c.fault;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The mark is what sets the two encodings apart in the file, so it has to be there for
        // UTF-8 and absent for CP932.
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.utf8) << c.fault;
        // No condition here contains a question mark, and its byte is not part of any longer
        // character in CP932 or UTF-8, so finding one means a character was replaced.
        EXPECT_FALSE(bytes.contains('?')) << c.fault;
        EXPECT_EQ(LoadConditionFile(path), c.display) << c.fault;
    }
}

}  // namespace
