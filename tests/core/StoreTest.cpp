/*
 * Checks the SQLite store through the calls the program itself uses: number issue, the SQL
 * dialect, parameter binding, transactions, opening and refusing files, and the job lock.
 * ExecuteSql, Query and Transaction take no store handle; they work on whichever store is
 * currently open, so a test first needs one opened. Tests on the fixture get theirs from a
 * TempStore, while the StoreOpen tests make files in a temporary directory and pair OpenStore with
 * CloseStore themselves. Expected values are mostly read back through SelectText, which runs a
 * select and returns its first value as text.
 */
#include "store/Store.h"
#include "store/StoreLock.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace yorukana;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempStore
// and no rows from another test. The helpers can be static because they reach the store through
// the open connection, not through the member.
class StoreTest : public ::testing::Test {
protected:
    test::TempStore store;

    static void Exec(const QString& sql)
    {
        ExecuteSql(sql);
    }
    // Gives the first column of the first row only, so a select that should be checked as a whole
    // has to fold its rows with count or group_concat. The marker text keeps a select without rows
    // apart from one that returns empty text.
    static QString SelectText(const QString& sql)
    {
        Query q;
        q.setText(sql);
        q.open();
        return q.eof() ? u"<no row>"_qs : q.text(0);
    }
};

TEST_F(StoreTest, EmptyStoreNumbersStartWhereTheyShould)
{
    EXPECT_EQ(NextMagIdx(), 1);
    EXPECT_EQ(NextUserIdx(1), 1);
    EXPECT_EQ(NextMagCnt(), 1);
    // Update keys count from 0, unlike the other numbers, which begin at 1.
    EXPECT_EQ(NextUpdateKey(), 0);
}

TEST_F(StoreTest, IssueNumbersRunAcrossMagazinesAndMagazineNumbersStayGiven)
{
    Exec(u"insert into Magzine (MagIdx, MagName) values (1, 'a')"_qs);
    Exec(u"insert into Magzine (MagIdx, MagName) values (2, 'b')"_qs);
    for (int cnt = 1; cnt <= 5; ++cnt)
        Exec(u"insert into MagInfo (MagIdx, MagCnt) values (1, " + QString::number(cnt) + u")");
    // Magazine 2 has no issues yet, and NextMagCnt takes no magazine: the highest MagCnt in the
    // whole table is 5, so the next is 6.
    EXPECT_EQ(NextMagCnt(), 6) << "the first issue of the second magazine follows the first's";
    EXPECT_EQ(NextMagIdx(), 3);
    Exec(u"delete from Magzine where MagIdx = 2"_qs);
    EXPECT_EQ(NextMagIdx(), 2) << "a number no row names and the program never gave is free";
    // The row under key1 108 holds in int1 the highest magazine number given so far. Only magazine
    // 1 is left in the table, but 7 is recorded, so the next number is 7 + 1 = 8.
    Exec(u"insert into CommonTBL (key1, key2, int1) values (108, 0, 7)"_qs);
    EXPECT_EQ(NextMagIdx(), 8) << "a number the program gave once was given again";
    // The update key is read from the rows under key1 1000: the highest key2 there is 0, so the
    // next is 1. The row under key1 100 with key2 7 is there to show that other kinds of row do
    // not count; if they did, the answer would be 8.
    Exec(u"insert into CommonTBL (key1, key2) values (1000, 0)"_qs);
    Exec(u"insert into CommonTBL (key1, key2) values (100, 7)"_qs);
    EXPECT_EQ(NextUpdateKey(), 1);
}

TEST_F(StoreTest, MemberNumbersPerMagazineAndFromTheStoreAcrossAll)
{
    // One Query is bound and executed five times, so each round has to replace the values of the
    // round before.
    Query insert;
    insert.add(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (:mag, :idx, :adrs)"_qs);
    for (int idx = 1; idx <= 5; ++idx) {
        insert.bind(u":mag"_qs, 1);
        insert.bind(u":idx"_qs, idx);
        insert.bind(u":adrs"_qs, u"m%1@example.jp"_qs.arg(idx));
        insert.execute();
    }
    EXPECT_EQ(NextUserIdx(1), 6);
    EXPECT_EQ(NextUserIdx(2), 1) << "numbers run per magazine in the member dialog";

    // An insert that gives no number (the import) gets one above every number held so far,
    // even after the highest was deleted.
    Exec(u"delete from MagUser where UserIdx = 5"_qs);
    // Members 1 to 4 remain, yet this row gets 6 because 5 was held once. The next insert goes to
    // the other magazine and gets 7, so automatic numbers run over the whole table and not per
    // magazine as NextUserIdx does.
    Exec(u"insert into MagUser (MagIdx, UserAdrs) values (2, 'x@example.jp')"_qs);
    Exec(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'y@example.jp')"_qs);
    EXPECT_EQ(SelectText(u"select UserIdx from MagUser where UserAdrs = 'x@example.jp'"_qs), u"6");
    EXPECT_EQ(SelectText(u"select UserIdx from MagUser where UserAdrs = 'y@example.jp'"_qs), u"7");
    // A sum with NULL in it is NULL, so the result 0 shows at once that none of the three columns
    // was left NULL.
    EXPECT_EQ(SelectText(u"select Sleep + Flg1 + Count2 from MagUser where UserIdx = 7"_qs), u"0")
        << "number columns left out read as 0";
}

// Needs no store, since encoding and decoding work on text alone. An apostrophe is stored as \~
// and a double quote as \^, while line breaks and other characters pass through unchanged.
TEST(StoredBody, EscapesRoundTrip)
{
    // The text read back has its own field because the encoding does not escape a backslash: a
    // body that already holds one of the two sequences cannot be told from an encoded quote, so
    // decoding does not return it as it was.
    struct Case {
        QString body, stored, readBack;
    } cases[] = {
        {u"It's \"fine\""_qs, u"It\\~s \\^fine\\^"_qs, u"It's \"fine\""_qs},
        {u"plain"_qs, u"plain"_qs, u"plain"_qs},
        // A body that itself holds \~ reads back with an apostrophe there.
        {u"a\\~b"_qs, u"a\\~b"_qs, u"a'b"_qs},
        {u"日本'語\"\r\n"_qs, u"日本\\~語\\^\r\n"_qs, u"日本'語\"\r\n"_qs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeStoredBody(c.body), c.stored) << c.body.toStdString();
        EXPECT_EQ(DecodeStoredBody(EncodeStoredBody(c.body)), c.readBack) << c.body.toStdString();
    }
}

TEST_F(StoreTest, TextEqualityIgnoresAsciiCaseOnly)
{
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, UserName) values (1, 1, 'Taro@Example.JP', 'ＡＢＣ')"_qs);
    Query q;
    q.add(u"select count(*) from MagUser where UserAdrs = :a"_qs);
    q.bind(u":a"_qs, u"taro@example.jp"_qs);
    q.open();
    EXPECT_EQ(q.integer(0), 1);
    // Binding again and reopening runs the same statement with the new value. This address differs
    // in more than case, so it must not match.
    q.bind(u":a"_qs, u"taro@example.com"_qs);
    q.open();
    EXPECT_EQ(q.integer(0), 0);
    // Full-width letters are not ASCII: their case is not folded.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser where UserName = 'ａｂｃ'"_qs), u"0");
}

TEST_F(StoreTest, DoubleQuotedTextIsAString)
{
    // SQLite by itself reads double-quoted text as an identifier where one fits, and url is a
    // column of this very table. The store has to treat it as a string before SQLite resolves the
    // name.
    Exec(u"insert into MagUser (MagIdx, UserIdx, url, UserName) values (1, 1, \"url\", \"it's\")"_qs);
    EXPECT_EQ(SelectText(u"select url from MagUser"_qs), u"url") << "\"url\" must not name the column";
    // The comparison ignores ASCII case, so IT'S finds the row, and the select returns the text as
    // it was stored.
    EXPECT_EQ(SelectText(u"select UserName from MagUser where UserName = \"IT'S\""_qs), u"it's");
    // Double quotes inside single-quoted text stay as they are.
    Exec(u"update MagUser set UserName = 'say \"hi\"'"_qs);
    EXPECT_EQ(SelectText(u"select UserName from MagUser"_qs), u"say \"hi\"");
    // A doubled apostrophe inside single quotes is one apostrophe and does not end the literal, so
    // the double quotes after it are still plain characters.
    Exec(u"update MagUser set UserName = 'a''b \"c\"'"_qs);
    EXPECT_EQ(SelectText(u"select UserName from MagUser"_qs), u"a'b \"c\"");

    // Each literal as the program or a user's condition writes it, and the text it means.
    struct Case {
        // Doubling stands for one quote only for the character that encloses the literal; the
        // other kind of quote appears inside as it is.
        const char* literal;
        const char* text;
    } const literals[] = {
        {R"("say ""hi""")", R"(say "hi")"},
        {R"("""")", R"(")"},
        {R"("")", ""},
        {R"("it's")", "it's"},
        {R"('a"b')", R"(a"b)"},
        {R"('it''s')", "it's"},
    };
    for (const Case& c : literals)
        EXPECT_EQ(SelectText(u"select " + QString::fromUtf8(c.literal)), QString::fromUtf8(c.text)) << c.literal;
    // The table holds one row, so a count of 1 means both comparisons were true: the empty pair of
    // double quotes is empty text, and "x" is a string although no such column exists.
    EXPECT_EQ(SelectText(uR"(select count(*) from MagUser where "" = "" and 'x' = "x")"_qs), u"1");
}

// Positions and lengths count characters, not UTF-8 bytes: in the Japanese case position 3 is the
// third character, which begins at the seventh byte. Without a length the rest of the text is
// returned, a start past the end gives empty text, and NULL stays NULL.
TEST_F(StoreTest, MidIsOneBasedOverCharacters)
{
    struct Case {
        const char* expr;
        const char* result;
    } cases[] = {
        {"mid('20240405', 1, 4)", "2024"},
        {"mid('20240405', 5, 2)", "04"},
        {"mid('20240405', 5, 4)", "0405"},
        {"mid('日本語テキスト', 3, 2)", "語テ"},
        {"mid('abc', 2)", "bc"},
        {"mid('abc', 5, 2)", ""},
        {"mid('abc', 2, 0)", ""},
        {"ifnull(mid(NULL, 1, 2), 'null')", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectText(u"select " + QString::fromUtf8(c.expr)), QString::fromUtf8(c.result)) << c.expr;
}

TEST_F(StoreTest, StatementFormsTheProgramUses)
{
    // Member 2 sleeps, and members 1 and 3 do not; member 1 has a date, member 2 an empty one and
    // member 3 none. The counts below rest on these differences.
    Exec(u"insert into Magzine (MagIdx, MagName) values (1, 'm')"_qs);
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Sleep, UserDate1) values (1, 1, 'a@x.jp', 0, '20240101')"_qs);
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Sleep, UserDate1) values (1, 2, 'b@x.jp', 1, '')"_qs);
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Sleep) values (1, 3, 'c@x.jp', 0)"_qs);
    Exec(u"insert into MagInfo (MagIdx, MagCnt, Title) values (1, 1, 't')"_qs);

    // An insert from a select, its output columns named after the target's, in another order.
    Exec(u"insert into MagHist (MagCnt, MagUser, MagIdx) select 1 as MagCnt, U.UserIdx as MagUser, U.MagIdx as MagIdx "
         u"from MagUser U where U.MagIdx = 1 and U.Sleep = 0"_qs);
    // The inner select puts the rows in descending order before they are joined, so the result
    // shows both which members were copied and that each value reached the column it was named
    // for.
    EXPECT_EQ(SelectText(u"select group_concat(MagUser) from (select MagUser from MagHist H where H.MagCnt = 1 order by MagUser desc)"_qs),
              u"3,1");

    // Joins as lists of tables, exists, in, count(*), max, desc.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser U, magzine M where U.MagIdx = M.MagIdx and M.MagName = \"M\""_qs), u"3");
    // The history now names members 1 and 3, so exists finds two members and the not in below
    // leaves member 2 alone.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser U where exists (select * from MagHist H where H.MagUser = U.UserIdx)"_qs), u"2");
    EXPECT_EQ(SelectText(u"select count(*) from MagUser U where U.UserIdx not in (select MagUser from MagHist)"_qs), u"1");
    // SelectText reads the first row only, which with descending order must be member 3.
    EXPECT_EQ(SelectText(u"select UserAdrs from MagUser order by UserIdx desc"_qs), u"c@x.jp");
    // Dates compare as text; NULL and empty mean no date and select nothing.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser where UserDate1 < \"20240102\" and UserDate1 <> ''"_qs), u"1");
    // The function gives NULL for member 3 and empty text for member 2, and neither equals 2024.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser where mid(UserDate1, 1, 4) = \"2024\""_qs), u"1");
    // The insert from the select did not name SendComplete, so the column takes its default of 0
    // and not NULL.
    EXPECT_EQ(SelectText(u"select SendComplete from MagHist limit 1"_qs), u"0");
}

TEST_F(StoreTest, QueryReadsByNameAndPositionAndReportsErrors)
{
    Exec(u"insert into CommonTBL values (100, 1, 25, 1, 0, 'smtp.example.jp', 'user', NULL)"_qs);
    Query q;
    // The pieces are given without a space between them, so add has to separate them; otherwise
    // the table name and the where would run together.
    q.add(u"select * from CommonTBL"_qs).add(u"where key1 = :k"_qs);
    q.bind(u":k"_qs, 100);
    q.open();
    ASSERT_FALSE(q.eof());
    // Result columns are counted from 0, while the question-mark parameters in the next test are
    // counted from 1.
    EXPECT_EQ(q.integer(2), 25);
    // A column is found by name whatever its case: the table calls it str1.
    EXPECT_EQ(q.text(u"STR1"_qs), u"smtp.example.jp");
    EXPECT_TRUE(q.isNull(7));
    EXPECT_TRUE(q.isIntegerColumn(0));
    EXPECT_FALSE(q.isIntegerColumn(5));
    q.next();
    EXPECT_TRUE(q.eof());

    // The text is set outside the try block because it is not expected to throw there; the fault
    // is to surface when open() hands the statement to SQLite.
    Query bad;
    bad.setText(u"selectt * from CommonTBL"_qs);
    try {
        bad.open();
        FAIL() << "a malformed statement must throw";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.text().contains(u"syntax error")) << e.text().toStdString();
    }
}

// Values bound to a Query stay until they are replaced or cleared, so a statement can be run again
// after changing only some of them.
TEST_F(StoreTest, AQueryRunAgainBindsWhatItHoldsNow)
{
    Query insert;
    insert.setText(u"insert into CommonTBL (key1, str1, str2) values (?, ?, ?)"_qs);
    insert.bindInteger(1, 1);
    insert.bindText(2, u"a@example.jp");
    insert.bind(3, u"日本"_qs);
    insert.execute();
    insert.bindInteger(1, 2);
    insert.bindText(2, u"a much longer text than the first one");  // str2 keeps its value
    insert.execute();
    // After clearing, a parameter that is not bound again is NULL, so row 3 has neither text, and
    // row 4 has no str2.
    insert.clearBindings();
    insert.bindInteger(1, 3);
    insert.execute();
    insert.bindInteger(1, 4);
    // The first and third characters are halves of surrogate pairs standing alone, which have no
    // valid UTF-8 form; after them come a proper pair, four bytes long, and a two-byte letter.
    // Together they cover the conversions where bindText could differ from Qt's own.
    const QString surrogates = QString(QChar(0xD800)) + u"x" + QChar(0xDC00) + u"😀é";
    insert.bindText(2, surrogates);  // stored as QString::toUtf8 writes it
    insert.execute();
    const QString expected = u"a@example.jp/日本|a much longer text than the first one/日本|NULL/NULL|"_qs
                             + QString::fromUtf8(surrogates.toUtf8()) + u"/NULL";
    // The coalesce calls are needed because joining text with NULL gives NULL, and group_concat
    // would then leave the row out without a trace.
    EXPECT_EQ(SelectText(u"select group_concat(coalesce(str1, 'NULL') || '/' || coalesce(str2, 'NULL'), '|') from "
                         u"(select * from CommonTBL order by key1)"_qs)
                  .toStdString(),
              expected.toStdString());

    // A select still open keeps reading with the text it was run with, whatever is
    // bound meanwhile for the next run.
    Exec(u"insert into CommonTBL (key1, str1) values (5, 'a@example.jp')"_qs);
    Query select;
    select.setText(u"select key1 from CommonTBL where str1 = ? order by key1"_qs);
    select.bindText(1, u"a@example.jp");
    select.open();
    // The open select has read key1 1 but not yet 5. If this bind reached the running statement,
    // the row with key1 5 could be lost.
    select.bindText(1, u"b@example.jp");
    QStringList keys;
    for (; !select.eof(); select.next())
        keys << select.text(0);
    EXPECT_EQ(keys, (QStringList{u"1"_qs, u"5"_qs}));
    select.open();
    EXPECT_TRUE(select.eof()) << "the new text was not bound for the next run";
}

// The second insert names a table that does not exist and throws before commit is reached. Leaving
// the try block destroys the Transaction, which takes back the first insert; the same insert with
// a commit is then kept.
TEST_F(StoreTest, TransactionRollsBackUnlessCommitted)
{
    try {
        Transaction t;
        Exec(u"insert into CommonTBL (key1, key2) values (1000, 0)"_qs);
        Exec(u"insert into NoSuchTable values (1)"_qs);
        t.commit();
    } catch (const StoreError&) {
    }
    EXPECT_EQ(SelectText(u"select count(*) from CommonTBL"_qs), u"0");
    {
        Transaction t;
        Exec(u"insert into CommonTBL (key1, key2) values (1000, 0)"_qs);
        t.commit();
    }
    EXPECT_EQ(SelectText(u"select count(*) from CommonTBL"_qs), u"1");
}

TEST_F(StoreTest, TwoThreadsRunTransactionsAtOnceWithoutMixing)
{
    // Each thread inserts rows under its own key1 inside its own transaction and then rolls
    // back every other transaction: if statements of the threads mixed, rows of a
    // rolled-back transaction would survive or committed ones would vanish.
    constexpr int rounds = 40;
    // Both threads may count a failure at the same moment, hence the atomic.
    std::atomic<int> failures{0};
    // The worker catches StoreError itself because an exception that leaves a thread's function
    // ends the whole process, and the other tests with it.
    auto worker = [&](int key) {
        try {
            for (int round = 0; round < rounds; ++round) {
                Transaction t;
                // Declared after the Transaction, so it is destroyed first and its statement is
                // gone when an odd round rolls back.
                Query q;
                q.add(u"insert into CommonTBL (key1, key2, int1) values (:k, :r, 0)"_qs);
                for (int row = 0; row < 10; ++row) {
                    q.bind(u":k"_qs, key);
                    // Gives key2 from 0 to 399 under each key, so no row of a thread repeats
                    // another.
                    q.bind(u":r"_qs, round * 10 + row);
                    q.execute();
                }
                // Even rounds commit and odd ones roll back when the Transaction goes out of
                // scope. Of 40 rounds 20 are kept with 10 rows each, which is the 200 expected for
                // each key.
                if (round % 2 == 0)
                    t.commit();
            }
        } catch (const StoreError& e) {
            ++failures;
            ADD_FAILURE() << e.text().toStdString();
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int key : {1, 2})
        EXPECT_EQ(SelectText(u"select count(*) from CommonTBL where key1 = " + QString::number(key)), u"200");
}

TEST(StoreOpen, RefusesMissingForeignAndIncompleteFiles)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.db"_qs);
    EXPECT_THROW(OpenStore(missing), StoreError);

    const QString foreign = dir.filePath(u"foreign.db"_qs);
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a database, just some text long enough to look like a file\n");
    f.close();
    EXPECT_THROW(OpenStore(foreign), StoreError);

    const QString incomplete = dir.filePath(u"incomplete.db"_qs);
    // CreateStore only makes the file; it has to be opened before ExecuteSql can drop a table from
    // it, and closed again so that the next OpenStore checks the file afresh.
    CreateStore(incomplete);
    OpenStore(incomplete);
    ExecuteSql(u"drop table MagHist"_qs);
    CloseStore();
    EXPECT_THROW(OpenStore(incomplete), StoreError);
    // A refused open must not leave a half-opened store behind as the current one.
    EXPECT_FALSE(StoreIsOpen());

    EXPECT_THROW(CreateStore(incomplete), StoreError) << "an existing file is never overwritten";
}

TEST(StoreSchema, TablesAndColumnsInStoreOrder)
{
    test::TempStore store;
    // Compares the columns SQLite reports for each table with the program's own list, in order as
    // well as by name.
    for (const QString& table : StoreTables()) {
        Query q;
        q.setText(u"select * from " + table);
        q.open();
        QStringList names;
        for (int i = 0; i < q.fieldCount(); ++i)
            names << q.fieldName(i);
        EXPECT_EQ(names, StoreColumns(table)) << table.toStdString();
    }
    // The loop above would still pass if a table and its list changed together, so two of the
    // lists are also held here as fixed text.
    EXPECT_EQ(StoreColumns(u"MagInfo"_qs).join(u','), u"MagIdx,MagCnt,AddDate,SendCnt,Condition,Title,Body,UpdateSQL");
    EXPECT_EQ(StoreColumns(u"CommonTBL"_qs).join(u','), u"key1,key2,int1,int2,int3,str1,str2,str3");
}

}  // namespace

namespace {

// Text after the first statement used to be dropped without a word: the first insert was
// stored and success reported, or a select ran while its "; delete" tail vanished.
TEST_F(StoreTest, TextAfterTheFirstStatementIsRefusedAndNothingRuns)
{
    const QString cases[] = {
        u"insert into CommonTBL (key1) values (1); insert into CommonTBL (key1) values (2)"_qs,
        u"insert into CommonTBL (key1) values (1); -- a comment after it"_qs,
        u"select * from CommonTBL; delete from Magzine"_qs,
    };
    // This row is there to be lost: the third case ends in a delete that would remove it.
    Exec(u"insert into Magzine (MagIdx, MagName) values (1, 'a')"_qs);
    for (const QString& sql : cases) {
        try {
            ExecuteSql(sql);
            ADD_FAILURE() << "ran: " << sql.toStdString();
        } catch (const StoreError& e) {
            // Everything after the first semicolon must appear in the message, so the user can see
            // which text was refused.
            EXPECT_TRUE(e.text().contains(sql.section(u';', 1).trimmed())) << e.text().toStdString();
        }
    }
    // The statement before the semicolon must not have run either, so the check comes before
    // execution and not after the first statement.
    EXPECT_EQ(SelectText(u"select count(*) from CommonTBL"_qs), u"0");
    EXPECT_EQ(SelectText(u"select count(*) from Magzine"_qs), u"1");
    // A closing semicolon and white space are no second statement.
    EXPECT_NO_THROW(ExecuteSql(u"insert into CommonTBL (key1) values (3);  \n"_qs));
}

TEST_F(StoreTest, TransactionSurvivesTheStoreBeingReopenedWithoutThrowingFromItsDestructor)
{
    const QString path = store.path();
    {
        Transaction t;
        Exec(u"insert into CommonTBL (key1) values (1)"_qs);
        OpenStore(path);  // another part of the program reopens the store
        EXPECT_THROW(Exec(u"insert into CommonTBL (key1) values (2)"_qs), StoreError)
            << "a statement of the transaction must not run, and commit, on a new connection";
        // The connection the transaction began on is no longer the current one, so commit must
        // report that the work was lost. The destructor runs right after this and must stay
        // silent, since a throwing destructor would end the program.
        EXPECT_THROW(t.commit(), StoreError);
    }
    EXPECT_EQ(SelectText(u"select count(*) from CommonTBL"_qs), u"0") << "nothing of the transaction was kept";
    {
        Transaction t;
        Exec(u"insert into CommonTBL (key1) values (1)"_qs);
        CloseStore();
    }  // the destructor rolls back on its own connection and does not throw
    // CloseStore left no current store, so the file has to be opened again before the count can be
    // read.
    OpenStore(path);
    EXPECT_EQ(SelectText(u"select count(*) from CommonTBL"_qs), u"0");
}

// Numbers are 32-bit in the stored data's format: a 64-bit number would be read back
// truncated, as another member's number.
TEST_F(StoreTest, NumbersStayWithin32Bits)
{
    // The member number is one below the 32-bit limit, so exactly one automatic number,
    // 2147483647, is left for the next insert. The counters sit at both ends of the range for the
    // update further down.
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Count1, Count2) values (1, 2147483646, 'a@x.jp', 2147483647, -2147483648)"_qs);
    Exec(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'b@x.jp')"_qs);
    EXPECT_EQ(SelectText(u"select UserIdx from MagUser where UserAdrs = 'b@x.jp'"_qs), u"2147483647");
    EXPECT_THROW(Exec(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'c@x.jp')"_qs), StoreError)
        << "no automatic number past 2147483647";
    // The insert that was refused a number must not leave a row behind.
    EXPECT_EQ(SelectText(u"select count(*) from MagUser"_qs), u"2");

    const struct {
        const char16_t* sql;
        const char* fault;
    } refused[] = {
        {u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (1, 2147483648, 'd@x.jp')", "number past the range"},
        {u"insert into MagUser (MagIdx, UserAdrs, Count1) values (1, 'd@x.jp', '12abc')", "text in a counter"},
        {u"insert into MagInfo (MagIdx, MagCnt) values (1, 4294967296)", "issue number past the range"},
        {u"update MagUser set Flg1 = 3000000000", "a switch past the range"},
        {u"update MagUser set Count1 = 'x'", "text in a counter by update"},
        {u"update MagHist set MagUser = 2147483648", "a member number past the range by update"},
    };
    // The last case updates MagHist, and an update of an empty table touches no row and would
    // break no rule.
    Exec(u"insert into MagHist (MagIdx, MagCnt, MagUser) values (1, 1, 1)"_qs);
    for (const auto& c : refused)
        EXPECT_THROW(Exec(QString::fromUtf16(c.sql)), StoreError) << c.fault;

    // A counter carried past the limit by an update stays at the limit; the others move.
    Exec(u"update MagUser set Count1 = Count1 + 1, Count2 = Count2 - 1"_qs);
    // Adding 1 at the upper end and taking 1 at the lower both leave the value as it was, without
    // an error, unlike a number past the range that is written outright.
    EXPECT_EQ(SelectText(u"select Count1 || ' ' || Count2 from MagUser where UserAdrs = 'a@x.jp'"_qs),
              u"2147483647 -2147483648");
    // The other member's counters began at the default 0, so one statement stops one row at the
    // limit and still moves the other.
    EXPECT_EQ(SelectText(u"select Count1 || ' ' || Count2 from MagUser where UserAdrs = 'b@x.jp'"_qs), u"1 -1");
    // Numbers given as text that reads as a whole number are numbers, as before.
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Count1) values (1, 5, 'e@x.jp', '42')"_qs);
}

TEST(StoreOpen, ForeignSqliteFileIsRefusedUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"foreign.db"_qs);
    {
        // Another program's SQLite file, in rollback-journal mode.
        CreateStore(dir.filePath(u"ours.db"_qs));
        QFile::copy(dir.filePath(u"ours.db"_qs), path);
        OpenStore(path);
        // SQLite records the journal mode in the file itself, so a later open that switched it to
        // WAL would change the bytes compared below. The store must be open to run this, and is
        // closed before the bytes are read.
        ExecuteSql(u"PRAGMA journal_mode=DELETE"_qs);
        ExecuteSql(u"drop trigger MagUserNumbering"_qs);
        CloseStore();
    }
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    try {
        OpenStore(path);
        ADD_FAILURE() << "a store without the numbering trigger was opened";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.text().contains(u"MagUserNumbering")) << e.text().toStdString();
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "refused before anything in the file changed (no switch to WAL)";
    EXPECT_FALSE(QFile::exists(path + u"-wal"));
}

TEST(StoreOpen, ColumnsInAnotherOrderAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"reordered.db"_qs);
    CreateStore(path);
    OpenStore(path);
    ExecuteSql(u"drop table MagHist"_qs);
    // An insert that names no columns gives its values by position, so a table with the right
    // names in another order would take them into the wrong columns.
    ExecuteSql(u"create table MagHist (MagCnt INTEGER, MagIdx INTEGER, MagUser INTEGER, SendComplete INTEGER)"_qs);
    CloseStore();
    EXPECT_THROW(OpenStore(path), StoreError);
}

// A transaction begun inside another of the same thread is a savepoint of it: work that
// keeps its own steps together (adding a member) runs within a caller's larger one, and
// undoing it undoes its own steps only.
TEST_F(StoreTest, ATransactionInsideAnotherIsASavepointOfIt)
{
    {
        Transaction outer;
        Exec(u"insert into CommonTBL (key1, key2) values (1, 1)"_qs);
        {
            Transaction kept;
            Exec(u"insert into CommonTBL (key1, key2) values (1, 2)"_qs);
            kept.commit();
        }
        {
            // Leaves its scope without a commit, so only the row with key2 3 is undone, while the
            // outer transaction stays open and can still commit.
            Transaction undone;
            Exec(u"insert into CommonTBL (key1, key2) values (1, 3)"_qs);
        }
        EXPECT_EQ(SelectText(u"select group_concat(key2) from CommonTBL where key1 = 1"_qs), u"1,2");
        outer.commit();
    }
    EXPECT_EQ(SelectText(u"select group_concat(key2) from CommonTBL where key1 = 1"_qs), u"1,2");
    {
        Transaction outer;
        {
            Transaction inner;
            Exec(u"insert into CommonTBL (key1, key2) values (1, 4)"_qs);
            // Committing an inner transaction only hands its row to the outer one. The outer is
            // never committed here, so key2 4 goes with it.
            inner.commit();
        }
    }
    EXPECT_EQ(SelectText(u"select group_concat(key2) from CommonTBL where key1 = 1"_qs), u"1,2")
        << "an inner commit outlived the outer rollback";
}

// Sends share the job lock; a rewriting job holds it alone; each is refused with what
// holds it, and a lock goes with its holder.
TEST_F(StoreTest, SendsShareTheJobLockAndRewritingJobsHoldItAlone)
{
    // Tries to take the lock and lets it go again on return, so a probe leaves nothing held. Empty
    // text means the lock was granted; otherwise the text says what holds it. Holder and probe run
    // in the same thread, so the lock has to conflict within one process too.
    const auto refusal = [](StoreJobLock::Use use) {
        try {
            const StoreJobLock lock(use);
            return QString();
        } catch (const StoreBusyError& e) {
            return e.text();
        }
    };
    {
        const StoreJobLock one(StoreJobLock::Use::Send);
        EXPECT_EQ(refusal(StoreJobLock::Use::Send), QString()) << "two sends did not run side by side";
        // The message depends on both sides: a rewriting job stopped by a send is told of the
        // running sends, while below a send and a second rewriting job stopped by the same holder
        // get different texts.
        EXPECT_EQ(refusal(StoreJobLock::Use::Rewrite), SendsRunningText());
    }
    {
        const StoreJobLock rewriting(StoreJobLock::Use::Rewrite);
        EXPECT_EQ(refusal(StoreJobLock::Use::Send), SendRefusedText());
        EXPECT_EQ(refusal(StoreJobLock::Use::Rewrite), RewriteRunningText());
    }
    EXPECT_EQ(refusal(StoreJobLock::Use::Rewrite), QString()) << "a lock stayed after its holder went";
}

}  // namespace
