// Backup files and restoring them: the exact file form, every row back unchanged, all or
// nothing, and only deletes and inserts of the store's tables may run.

#include "platform/Cp932.h"
#include "platform/TextFile.h"
#include "store/Authorizer.h"
#include "mail/SecretStore.h"
#include "members/MemberStore.h"
#include "store/Backup.h"
#include "store/CommonRows.h"
#include "store/ConsentRecord.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace yorukana;

namespace {


// Fills a temporary store, writes it to a backup file, restores files good and bad, and compares
// snapshots of the store taken before and after. Exec puts rows straight into the open store,
// while WriteBytes and WriteBackupText make files by hand that no backup would write. A restore
// that succeeds must give back the rows of the file; one that fails must leave the snapshot as it
// was and name the statement and its line. The fixture gives each test its own store and folder,
// so the tests do not depend on their order.
void Exec(const QString& sql, const QVariantList& values = {})
{
    Query q;
    q.setText(sql);
    // SQL parameters count from 1 and the list from 0, so values[0] goes to the first question
    // mark.
    for (int i = 0; i < values.size(); ++i)
        q.bind(i + 1, values[i]);
    q.execute();
}

// Replaces what the file held before. The ASSERT leaves this helper only: the calling test goes on
// even if the file could not be opened.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file of the given lines in Shift_JIS with CR LF.
void WriteBackupText(const QString& path, const QStringList& lines)
{
    // The last line gets its CR LF too. An empty string in the list becomes a blank line, which
    // counts when a test expects a line number.
    WriteBytes(path, ToCp932(QString(lines.join(u"\r\n") + u"\r\n")));
}

class BackupTest : public ::testing::Test {
protected:
    // Tests that close the store open it again by this object's path.
    test::TempStore store;
    QTemporaryDir dir;
    // The default name serves tests with one file. Those that need a good and a bad file side by
    // side pass a second name.
    QString file(const QString& name = u"store.bak"_qs) const { return dir.path() + u'/' + name; }

    // A magazine, members with NULL, '' and apostrophes, an issue of three lines, its
    // recipients and server and update rows.
    static void Fill()
    {
        Exec(u"insert into Magzine values(1, ?, 'Owner', 'o@example.jp', '皆様', NULL, 'F1', 'F2', 'F3', "
             u"'C1', 'C2', 'D1', 'D2', 1)"_qs,
             {u"マガジン 'A'"_qs});
        Exec(u"insert into MagUser values(1, 1, NULL, 'a@example.jp', '', 0, 1, 0, 1, -5, 2147483647, "
             u"'20240101', NULL, '20231201')"_qs);
        Exec(u"insert into MagUser values(1, 2, ?, 'b@example.jp', NULL, 1, 0, 0, 0, 0, 0, '', '', '20240102')"_qs,
             {u"O'Brien ''二重''"_qs});
        Exec(u"insert into MagInfo values(1, 1, '2024/01/02 03:04:05', 2, ?, 'Title', ?, 'set flg1 = 1')"_qs,
             {u"条件\r\n二行目"_qs, EncodeStoredBody(u"一行目 It's\r\n二行目 \"引用\";\r\n三行目"_qs)});
        Exec(u"insert into MagHist values(1, 1, 1, 1)"_qs);
        Exec(u"insert into MagHist (MagIdx, MagCnt, MagUser) values(1, 1, 2)"_qs);
        Exec(u"insert into CommonTBL values(100, 1, 25, 0, 1, 'smtp.example.jp', NULL, 'pass;word')"_qs);
        Exec(u"insert into CommonTBL values(1000, 0, 0, 0, 0, '020105', '', 'yorukana.exe')"_qs);
        // How they agreed, as every member of a store has it.
        Exec(u"insert into ConsentEvent values(1, 1, 'a@example.jp', '2023/12/01 00:00:00', 3, 'フォーム', '',"
             u" 'members.csv', '', '')"_qs);
        Exec(u"insert into ConsentEvent values(1, 2, 'b@example.jp', '2024/01/02 09:30:00', 2, '手入力',"
             u" 'O''Brien さんの申込書', '', '', '')"_qs);
    }
};

// NULL is settled before the column kind counts. After that, a value is written bare only if it
// really is a number: text found in a number column still gets quotes. For It's '' the three
// apostrophes become six, and the two enclosing quotes come on top.
TEST(FormatBackupValueTest, WritesEachKindOfValue)
{
    struct Case {
        ColumnKind kind;
        QVariant value;
        QString expected;
        const char* fault;
    } const cases[] = {
        {ColumnKind::Integer, QVariant(), u"NULL"_qs, "NULL written as 0 or ''"},
        {ColumnKind::Text, QVariant(), u"NULL"_qs, "NULL text written as ''"},
        {ColumnKind::Text, QVariant(u""_qs), u"''"_qs, "empty text written as NULL"},
        {ColumnKind::Integer, QVariant(qint64(-42)), u"-42"_qs, "sign lost"},
        {ColumnKind::Integer, QVariant(qint64(2147483647)), u"2147483647"_qs, "large number cut"},
        {ColumnKind::Text, QVariant(u"It's ''"_qs), u"'It''s '''''"_qs, "apostrophes not doubled"},
        {ColumnKind::Text, QVariant(u"一\r\n二"_qs), u"'一\r\n二'"_qs, "line break changed"},
        {ColumnKind::Text, QVariant(u"12"_qs), u"'12'"_qs, "text of digits written as a number"},
        {ColumnKind::Integer, QVariant(u"abc"_qs), u"'abc'"_qs, "text in a number column written bare"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBackupValue(c.kind, c.value), c.expected) << c.fault;
}

// The marker; the five tables of the first version, then the send claims' table of the
// second, the suppression list of the third, the send times of the fourth, the bounces and
// scanned mails of the sixth, the DKIM keys of the seventh, the renumbered members of the
// eighth, the mails a scan could not read of the ninth, the consent record of the tenth,
// the HTML parts' templates of the eleventh and the scheduled sends of the twelfth; the row
// counts.
TEST_F(BackupTest, EmptyStoreGivesADeleteLinePerTable)
{
    WriteBackup(file());
    EXPECT_EQ(ReadFileBytes(file()),
              QByteArray("delete from Magzine where 'yorukana backup 2' = '';\r\n"
                         "delete from Magzine;\r\ndelete from CommonTBL;\r\ndelete from MagInfo;\r\n"
                         "delete from MagHist;\r\ndelete from Maguser;\r\ndelete from MagSendClaim;\r\n"
                         "delete from Suppression;\r\ndelete from SendTimes;\r\ndelete from Bounce;\r\n"
                         "delete from ScannedMail;\r\ndelete from DkimKey;\r\ndelete from MemberRenumbering;\r\n"
                         "delete from UnreadableMail;\r\ndelete from ConsentEvent;\r\ndelete from IssueHtml;\r\n"
                         "delete from ScheduledSend;\r\n"
                         "delete from Magzine where 'rows Magzine=0,CommonTBL=0,MagInfo=0,MagHist=0,MagUser=0,"
                         "MagSendClaim=0,Suppression=0,SendTimes=0,Bounce=0,ScannedMail=0,DkimKey=0,MemberRenumbering=0,"
                         "UnreadableMail=0,ConsentEvent=0,IssueHtml=0,ScheduledSend=0' = '';\r\n"));
}

TEST_F(BackupTest, WritesInsertHeadsValuesAndLineBreaksAsStored)
{
    Fill();
    WriteBackup(file());
    const QByteArray bytes = ReadFileBytes(file());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "a Shift_JIS store must give a Shift_JIS file";
    const QString text = FromCp932(bytes);
    const QStringList expected = {
        u"delete from Magzine where 'yorukana backup 2' = '';"_qs,
        u"delete from Magzine;"_qs,
        u"insert into Magzine (MagIdx,MagName,Owner,Adrs,Atena,Sign,Flg1Name,Flg2Name,Flg3Name,Count1Name,"
        u"Count2Name,UserDate1Name,UserDate2Name,UseUserName) values(1,'マガジン ''A''','Owner','o@example.jp',"
        u"'皆様',NULL,'F1','F2','F3','C1','C2','D1','D2',1);"_qs,
        u"delete from CommonTBL;"_qs,
        u"insert into CommonTBL (key1,key2,int1,int2,int3,str1,str2,str3) values(100,1,25,0,1,"
        u"'smtp.example.jp',NULL,'pass;word');"_qs,
        u"insert into CommonTBL (key1,key2,int1,int2,int3,str1,str2,str3) values(1000,0,0,0,0,'020105','',"
        u"'yorukana.exe');"_qs,
        u"delete from MagInfo;"_qs,
        u"insert into MagInfo (MagIdx,MagCnt,AddDate,SendCnt,Condition,Title,Body,UpdateSQL) values(1,1,"
        u"'2024/01/02 03:04:05',2,'条件"_qs,
        u"二行目','Title','一行目 It\\~s"_qs,
        u"二行目 \\^引用\\^;"_qs,
        u"三行目','set flg1 = 1');"_qs,
        u"delete from MagHist;"_qs,
        u"insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,1,1,1);"_qs,
        u"insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,1,2,0);"_qs,
        u"delete from Maguser;"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,UserAdrs,url,Sleep,Flg1,Flg2,Flg3,Count1,Count2,"
        u"UserDate1,UserDate2,AddDate) values(1,1,NULL,'a@example.jp','',0,1,0,1,-5,2147483647,'20240101',"
        u"NULL,'20231201');"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,UserAdrs,url,Sleep,Flg1,Flg2,Flg3,Count1,Count2,"
        u"UserDate1,UserDate2,AddDate) values(1,2,'O''Brien ''''二重''''','b@example.jp',NULL,1,0,0,0,0,0,"
        u"'','','20240102');"_qs,
        u"delete from MagSendClaim;"_qs,
        u"delete from Suppression;"_qs,
        u"delete from SendTimes;"_qs,
        u"delete from Bounce;"_qs,
        u"delete from ScannedMail;"_qs,
        u"delete from DkimKey;"_qs,
        u"delete from MemberRenumbering;"_qs,
        u"delete from UnreadableMail;"_qs,
        u"delete from ConsentEvent;"_qs,
        u"insert into ConsentEvent (MagIdx,UserIdx,Address,EventDate,Event,Method,Note,Source,Confirmation,Shown) "
        u"values(1,1,'a@example.jp','2023/12/01 00:00:00',3,'フォーム','','members.csv','','');"_qs,
        u"insert into ConsentEvent (MagIdx,UserIdx,Address,EventDate,Event,Method,Note,Source,Confirmation,Shown) "
        u"values(1,2,'b@example.jp','2024/01/02 09:30:00',2,'手入力','O''Brien さんの申込書','','','');"_qs,
        u"delete from IssueHtml;"_qs,
        u"delete from ScheduledSend;"_qs,
        u"delete from Magzine where 'rows Magzine=1,CommonTBL=2,MagInfo=1,MagHist=2,MagUser=2,MagSendClaim=0,"
        u"Suppression=0,SendTimes=0,Bounce=0,ScannedMail=0,DkimKey=0,MemberRenumbering=0,UnreadableMail=0,"
        u"ConsentEvent=2,IssueHtml=0,ScheduledSend=0' = '';"_qs,
    };
    EXPECT_EQ(text, expected.join(u"\r\n") + u"\r\n");
}

TEST_F(BackupTest, BackupThenRestoreLeavesEveryRowUnchanged)
{
    Fill();
    // A lone LF inside a value and a line of a value that ends with ";" survive too.
    Exec(u"insert into MagInfo values(1, 2, '2024/01/03 00:00:00', 0, 'c', 't', ?, '')"_qs,
         {u"end;\nnext line;\r\n;"_qs});
    // What the mailbox scan keeps, a cleared count included.
    Exec(u"insert into Bounce values(1, 2, 1, 'b@example.jp', '20240105', '5.1.1', 'UID;1', 1)"_qs);
    Exec(u"insert into ScannedMail values('news@pop.example.jp:110', 'UID;1', 1, '20240105')"_qs);
    Exec(u"insert into UnreadableMail values('news@pop.example.jp:110', 'UID;2', '1 行が長すぎます', '20240105')"_qs);
    const auto before = test::StoreSnapshot();
    WriteBackup(file());
    Exec(u"update MagUser set UserName = 'changed'"_qs);
    Exec(u"insert into Magzine (MagIdx, MagName) values(9, 'later')"_qs);
    const RestoreOutcome restored = RestoreBackup(file());
    EXPECT_EQ(restored.statements, 16 + 14);  // a delete per table, an insert per row
    EXPECT_TRUE(restored.checked) << "a backup of this program is checked whole";
    // The magazine added after the backup has gone, and its number stays given.
    EXPECT_EQ(NextMagIdx(), 10);
    Exec(u"delete from CommonTBL where key1 = "_qs + QString::number(kMagazineNumberRow));
    EXPECT_EQ(test::StoreSnapshot(), before);
}

// Shift_JIS only when every character reads back from it as itself: a look-alike form
// (¥ written as the backslash's code, 〜 as ～'s) would come back as another character.
TEST_F(BackupTest, EveryCharacterComesBackAsItWas)
{
    struct Case {
        QString name;
        bool utf8;
        const char* fault;
    } const cases[] = {
        {u"波〜線−¥‖—¢£¬"_qs, true, "characters Shift_JIS writes as look-alikes came back changed"},
        {u"‾ と ～－∥―￠￡￢ と \\"_qs, true, "the overline reads back as a tilde"},
        {u"𠮷野家"_qs, true, "a character outside the BMP"},
        {u"絵文字 😀 と 한글"_qs, true, "characters Shift_JIS has no form for"},
        {u"山田 太郎 ～－∥―￠￡￢ ｶﾀｶﾅ ①"_qs, false, "plain Japanese written as UTF-8"},
    };
    for (const Case& c : cases) {
        Exec(u"delete from MagUser"_qs);
        Fill();
        Exec(u"update MagUser set UserName = ? where UserIdx = 1"_qs, {c.name});
        Exec(u"update MagInfo set Title = ?"_qs, {c.name});
        const auto before = test::StoreSnapshot();
        WriteBackup(file());
        EXPECT_EQ(ReadFileBytes(file()).startsWith("\xEF\xBB\xBF"), c.utf8) << c.fault;
        Exec(u"update MagUser set UserName = ''"_qs);
        Exec(u"update MagInfo set Title = ''"_qs);
        RestoreBackup(file());
        EXPECT_EQ(test::StoreSnapshot(), before) << c.fault;
        Exec(u"delete from Magzine"_qs);
        Exec(u"delete from MagInfo"_qs);
        Exec(u"delete from MagHist"_qs);
        Exec(u"delete from CommonTBL"_qs);
        Exec(u"delete from ConsentEvent"_qs);
    }
}

TEST_F(BackupTest, BackupStoreRecordsTheDay)
{
    // An old date goes in first, so the check below proves that the backup itself wrote the day.
    Preferences().setText(u"UserBackupDate"_qs, u"19990101"_qs);
    BackupStore(file());
    EXPECT_EQ(Preferences().text(u"UserBackupDate"_qs), QDate::currentDate().toString(u"yyyyMMdd"_qs));
}

TEST_F(BackupTest, AFailedBackupKeepsTheEarlierFileAndDate)
{
    WriteBytes(file(), "earlier backup");
    Preferences().setText(u"UserBackupDate"_qs, u"19990101"_qs);
    CloseStore();  // every read fails now
    EXPECT_THROW(BackupStore(file()), StoreError);
    // The target file may not be touched until the rows have been read. Opening it for writing
    // first would already have cost the earlier backup.
    EXPECT_EQ(ReadFileBytes(file()), QByteArray("earlier backup"));
    // This is read while the store is still closed, so the date must not depend on the open store.
    EXPECT_EQ(Preferences().text(u"UserBackupDate"_qs), u"19990101"_qs);
    // Opens the store again before the fixture's TempStore is destroyed.
    OpenStore(store.path());
}

// Statements come back with their semicolon but without the line end after it. Line breaks inside
// a value stay exactly as the file has them, be they CR LF, LF or CR. A semicolon ends a statement
// at a line end outside quotes, and a doubled apostrophe does not leave the quote.
TEST_F(BackupTest, ReadsStatementsAcrossLinesAndLineEndForms)
{
    struct Case {
        QByteArray bytes;
        QStringList expected;
        const char* fault;
    } const cases[] = {
        {"delete from Magzine;\r\ninsert into T values('a\r\nb');\r\n",
         {u"delete from Magzine;"_qs, u"insert into T values('a\r\nb');"_qs}, "CR LF lines"},
        {"delete from Magzine;\ninsert into T values('a\nb');\n",
         {u"delete from Magzine;"_qs, u"insert into T values('a\nb');"_qs}, "LF lines; the value keeps its LF"},
        {"delete from Magzine;\rinsert into T values('a\rb');", {u"delete from Magzine;"_qs, u"insert into T values('a\rb');"_qs},
         "CR lines and no line end at the end"},
        {"\r\n\r\ndelete from Magzine;\r\n\r\n", {u"delete from Magzine;"_qs}, "blank lines between statements"},
        {"insert into T values('x;\r\ny');\r\n", {u"insert into T values('x;\r\ny');"_qs},
         "a \";\" at a line end inside quotes ends nothing"},
        {"insert into T values('it''s;\r\n');\r\n", {u"insert into T values('it''s;\r\n');"_qs},
         "a doubled apostrophe keeps the quote open"},
        {"insert into T values(\"a'b;\r\n\");\r\n", {u"insert into T values(\"a'b;\r\n\");"_qs},
         "double-quoted text"},
        {"\r\n\r\n", {}, "only blank lines"},
    };
    for (const Case& c : cases) {
        WriteBytes(file(), c.bytes);
        EXPECT_EQ(ReadStatements(file()), c.expected) << c.fault;
    }
}

TEST_F(BackupTest, JetFormFileRestores)
{
    Exec(u"insert into Magzine (MagIdx, MagName) values(5, 'replaced')"_qs);
    const RestoreOutcome outcome = RestoreBackup(QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/jet-form.bak"));
    EXPECT_EQ(outcome.statements, 17);
    EXPECT_FALSE(outcome.checked) << "a file without the marker was taken as checked whole";

    Query q;
    q.setText(u"select MagName, Sign from Magzine order by MagIdx"_qs);
    q.open();
    EXPECT_EQ(q.text(0), u"週刊ヨルカナ通信"_qs);
    q.next();
    EXPECT_EQ(q.text(0), u"O'Reilly's ソフト便り"_qs);
    EXPECT_TRUE(q.isNull(1));
    q.next();
    EXPECT_TRUE(q.eof()) << "the magazine not in the file is gone";

    EXPECT_EQ(SelectInteger(u"select count(*) from Magzine where MagIdx = 5"_qs), 0);
    Query body;
    body.setText(u"select Body, Title from MagInfo where MagCnt = 1"_qs);
    body.open();
    EXPECT_EQ(DecodeStoredBody(body.text(0)),
              u"[member name] 様\r\n\r\nこんにちは。It's the first issue;\r\n\"ヨルカナ\" をよろしく。"_qs);

    Query member;
    member.setText(u"select UserName, url, Count2, UserDate1, MagIdx from MagUser order by UserIdx"_qs);
    member.open();
    EXPECT_EQ(member.text(0), u"佐藤 一郎"_qs);
    EXPECT_EQ(member.text(1), u"http://example.jp/~ichiro"_qs);
    EXPECT_EQ(member.integer(2), -3);
    member.next();
    EXPECT_TRUE(member.isNull(0));
    EXPECT_FALSE(member.isNull(1));
    EXPECT_TRUE(member.isNull(3));
    member.next();
    EXPECT_EQ(member.text(0), u"ダン・オ'ブライエン"_qs);
    EXPECT_EQ(member.integer(4), 3) << "columns matched by name, not by position";
    EXPECT_EQ(NextUpdateKey(), 1);
}

TEST_F(BackupTest, AFailingStatementLeavesTheStoreUnchanged)
{
    Fill();
    const auto before = test::StoreSnapshot();
    // The misspelt keyword is deliberate. Two deletes come before it, so the store stays whole
    // only if they are rolled back.
    const QString third = u"insert into CommonTBL (key1,key2) valuse(1,2);"_qs;
    struct Case {
        QStringList lines;
        QString shown;
        int line;
        const char* fault;
    } const cases[] = {
        {{u"delete from Magzine;"_qs, u"delete from CommonTBL;"_qs, third, u"delete from MagInfo;"_qs},
         third, 3, "a misspelt third statement"},
        {{u"delete from Maguser;"_qs, u""_qs, u"insert into MagUser (MagIdx,UserName) values(1,'a"_qs, u"b',x);"_qs},
         u"insert into MagUser (MagIdx,UserName) values(1,'a\r\nb',x);"_qs, 3,
         "a failure in a statement of two lines after a blank line"},
        {{u"delete from Magzine;"_qs, u"insert into Magzine (MagIdx) values(2"_qs},
         u"insert into Magzine (MagIdx) values(2\r\n"_qs, 2, "a file that ends inside a statement"},
    };
    for (const Case& c : cases) {
        WriteBackupText(file(), c.lines);
        try {
            RestoreBackup(file());
            ADD_FAILURE() << c.fault << ": restore succeeded";
        } catch (const RestoreError& e) {
            // The statement is shown with its inner line breaks. One that the file's end cuts off
            // keeps its last CR LF too, as the third case expects.
            EXPECT_EQ(e.statement(), c.shown) << c.fault;
            EXPECT_EQ(e.line(), c.line) << c.fault;
            EXPECT_TRUE(e.text().startsWith(u"エラー " + c.shown + u"\n" + QString::number(c.line) + u" 行目: "))
                << c.fault << ": " << qPrintable(e.text());
        }
        // Each case runs against the store the one before left behind, so this check also guards
        // the start of the next case.
        EXPECT_EQ(test::StoreSnapshot(), before) << c.fault;
    }
}

// Bytes that are no character used to go in as U+FFFD, and the restore reported success.
TEST_F(BackupTest, BytesThatAreNoCharacterRollBackWithTheirLine)
{
    Fill();
    const auto before = test::StoreSnapshot();
    const QByteArray insert = "insert into MagUser (MagIdx,UserIdx,UserName) values(1,";
    struct Case {
        QByteArray bytes;
        int line;
        const char* fault;
    } const cases[] = {
        {"delete from Maguser;\r\n" + insert + "7,'ok');\r\n" + insert + "8,'a\x81\x20" "b');\r\n", 3,
         "a lead byte without its trail byte"},
        {"delete from Maguser;\r\n" + insert + "7,'\x95\x5C\r\n\x88\x20');\r\n", 3,
         "a byte that is no character, on the second line of a value"},
        {"\xEF\xBB\xBF" "delete from Maguser;\n\n" + insert + "7,'\xE5\x90\x8D\xE5\x90');\n", 3,
         "UTF-8 cut short"},
        {"\xEF\xBB\xBF" "delete from Maguser;\r" + insert + "7,'\xC0\xAF');\r", 2, "overlong UTF-8, CR lines"},
    };
    for (const Case& c : cases) {
        WriteBytes(file(), c.bytes);
        try {
            RestoreBackup(file());
            ADD_FAILURE() << c.fault << ": restore succeeded";
        } catch (const RestoreError& e) {
            EXPECT_EQ(e.line(), c.line) << c.fault << ": " << qPrintable(e.text());
            EXPECT_TRUE(e.text().contains(QString::number(c.line) + u" 行目")) << qPrintable(e.text());
        }
        EXPECT_EQ(test::StoreSnapshot(), before) << c.fault;
    }
    // A U+FFFD the file spells in UTF-8 is a character like any other.
    WriteBytes(file(), "\xEF\xBB\xBF" "delete from Maguser;\r\n" + insert + "7,'\xEF\xBF\xBD');\r\n");
    EXPECT_EQ(RestoreBackup(file()).statements, 2);
}

// A wrong file chosen by mistake, one line of hundreds of megabytes, took minutes and
// gigabytes to read: reading is linear, and a statement longer than any backup writes is
// refused with the line it starts on. A backup refuses to write such a row.
TEST_F(BackupTest, AStatementPastTheLimitIsRefused)
{
    Fill();
    const auto before = test::StoreSnapshot();
    // The value alone is one character past the limit, before the head of the insert and the
    // quotes are added.
    const QByteArray value(kMaxBackupStatement + 1, 'x');
    struct Case {
        QByteArray bytes;
        int line;
        const char* fault;
    } const cases[] = {
        {"delete from Maguser;\r\ninsert into MagUser (MagIdx,UserIdx,UserName) values(1,1,'" + value + "');\r\n", 2,
         "a statement past the limit restored"},
        {"\r\n" + value, 2, "a line without a byte to cut at read whole"},
    };
    for (const Case& c : cases) {
        WriteBytes(file(), c.bytes);
        try {
            RestoreBackup(file());
            ADD_FAILURE() << c.fault;
        } catch (const RestoreError& e) {
            EXPECT_EQ(e.line(), c.line) << c.fault;
            // The exception carries a short piece of the statement, since the text ends up in a
            // message for the user.
            EXPECT_LE(e.statement().size(), 1001) << "the message holds the whole statement";
        }
    }
    EXPECT_EQ(test::StoreSnapshot(), before);

    // The body has exactly the limit's length. The rest of its insert statement pushes the row
    // over, so the limit must be checked on the whole statement and not on single values.
    Exec(u"update MagInfo set Body = ?"_qs, {QString(kMaxBackupStatement, u'x')});
    EXPECT_THROW(WriteBackup(file()), Error) << "a backup wrote a row its restore refuses";
}

// A name of megabytes, imported before the member texts had limits, made every backup
// refuse the whole store. Such a member is written with its texts cut to their limits and
// the backup says so; a long text that fits a statement is kept whole.
TEST_F(BackupTest, AMemberTextStoredPastItsLimitNeverStopsABackup)
{
    Fill();
    const QString longName = u"名"_qs.repeated(kMaxBackupStatement + 1);
    const QString longerThanTheLimit(300, u'x');
    Exec(u"update MagUser set UserName = ?, url = ? where UserIdx = 1"_qs, {longName, longerThanTheLimit});
    Exec(u"update MagUser set UserName = ? where UserIdx = 2"_qs, {longerThanTheLimit});
    EXPECT_EQ(WriteBackup(file()), 1);
    EXPECT_TRUE(BackupDoneLine(file(), 1).contains(BackupCutNotice(1)));
    ExecuteSql(u"delete from MagUser"_qs);
    RestoreBackup(file());
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser"_qs), 2);
    Query q;
    q.setText(u"select UserName, url, UserAdrs from MagUser order by UserIdx"_qs);
    q.open();
    EXPECT_EQ(q.text(0), longName.left(256)) << "the long name not cut to its limit";
    EXPECT_EQ(q.text(1), longerThanTheLimit.left(2048));
    EXPECT_EQ(q.text(2), u"a@example.jp");
    q.next();
    EXPECT_EQ(q.text(0), longerThanTheLimit) << "a text that fits a statement was cut";
}

TEST_F(BackupTest, RefusesWhatNoBackupHolds)
{
    Fill();
    const auto before = test::StoreSnapshot();
    // Attaching a path that does not exist would create a database file there, so the file's
    // absence later shows that the attach did not take effect.
    const QString attached = dir.path() + u"/other.db";
    // Some of these come close to what is allowed. A delete with a condition is refused although
    // its table is one of the backup's, an insert may not select its rows or call even a harmless
    // function such as upper, and UserIdxHighWater belongs to the store but not to the backup.
    const QString statements[] = {
        u"attach '" + attached + u"' as other;",
        u"pragma journal_mode=delete;"_qs,
        u"update MagUser set Count1 = 0;"_qs,
        u"drop table MagHist;"_qs,
        u"create table Other (a integer);"_qs,
        u"insert into UserIdxHighWater values(5);"_qs,
        u"insert into UserIdxHighWater (value) values(5);"_qs,
        u"insert into sqlite_master (type, name) values('table', 'x');"_qs,
        u"insert into MagUser (MagIdx, NoSuchColumn) values(1, 2);"_qs,
        u"delete from sqlite_master;"_qs,
        u"insert into MagHist select MagIdx, MagCnt, 9, 0 from MagInfo;"_qs,
        u"insert into Magzine (MagIdx, MagName) values(7, load_extension('/tmp/x.so'));"_qs,
        u"insert into Magzine (MagIdx, MagName) values(7, upper('a'));"_qs,
        u"delete from MagUser where UserName = 'x';"_qs,
        u"delete from Magzine; drop table MagUser;"_qs,
        u"vacuum into '" + dir.path() + u"/copy.db';",
        u"commit;"_qs,
        u"select 1;"_qs,
    };
    for (const QString& statement : statements) {
        // A permitted delete comes first and has run by the time the second line is refused, so an
        // unchanged snapshot proves the rollback.
        WriteBackupText(file(), {u"delete from MagHist;"_qs, statement});
        try {
            RestoreBackup(file());
            ADD_FAILURE() << qPrintable(statement) << " ran";
        } catch (const RestoreError& e) {
            // The whole line is expected, also for "delete from Magzine; drop table MagUser;". A
            // semicolon in the middle of a line does not split it, so both commands are refused
            // together.
            EXPECT_EQ(e.statement(), statement);
        }
        EXPECT_EQ(test::StoreSnapshot(), before) << qPrintable(statement);
        EXPECT_FALSE(QFile::exists(attached)) << qPrintable(statement);
    }
    // The policy is gone afterwards: ordinary work goes on.
    Exec(u"update MagUser set Count1 = 1"_qs);
}

TEST_F(BackupTest, RowsRestoreAsSqliteStoresTheStatement)
{
    // Plain rows are read and bound, anything else SQLite parses: both must store what
    // the statement itself stores, type and value.
    const QString statements[] = {
        u"insert into Maguser (MagIdx,UserIdx,UserName,Count1,UserDate1) values(1,2,'it''s',-5,NULL);"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,Count1,UserDate1) values(1,3,12,'12','');"_qs,
        u"insert  into  MAGUSER(magidx , useridx,username,count1)values( -0 ,4, 'a;b''' ,00012 ) ;"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,Count1) values(1,5,'line one\r\nline two',2147483647);"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,UserDate1) values(1,6,1.5e3,-12345678901234);"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,UserDate1) values(1,7,X'41',1234567890123456789);"_qs,
        u"insert into MagUser (MagIdx,UserIdx,UserName,UserAdrs) values(1,8,null,'日本');"_qs,
        u"insert into MagUser (MagIdx,MagIdx,UserIdx) values(1,2,9);"_qs,
    };
    const auto rows = [] {
        QStringList out;
        Query q;
        q.setText(u"select * from MagUser order by rowid"_qs);
        for (q.open(); !q.eof(); q.next())
            for (int c = 0; c < q.fieldCount(); ++c)
                out << q.fieldName(c) + u'='
                           + (q.isNull(c) ? u"NULL"_qs : QString::fromLatin1(q.value(c).typeName()) + u':' + q.text(c));
        return out;
    };
    for (const QString& statement : statements) {
        Exec(u"delete from MagUser"_qs);
        Exec(statement);
        const QStringList expected = rows();
        Exec(u"delete from MagUser"_qs);
        WriteBackupText(file(), {u"delete from Maguser;"_qs, statement});
        EXPECT_EQ(RestoreBackup(file()).statements, 2) << qPrintable(statement);
        EXPECT_EQ(rows(), expected) << qPrintable(statement);
    }
}

TEST_F(BackupTest, AnUnreadableFileFailsBeforeAnything)
{
    // FileError and not RestoreError: there is no statement or line to name when the file cannot
    // be read.
    EXPECT_THROW(RestoreBackup(file(u"missing.bak"_qs)), FileError);
}

// An empty file, or one of blank lines, is no backup: restoring "nothing" successfully would
// tell the publisher a backup came back when none did.
TEST_F(BackupTest, AFileOfNoStatementIsRefusedAndChangesNothing)
{
    Fill();
    const auto before = test::StoreSnapshot();
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\r\n\r\n"), QByteArray("\xEF\xBB\xBF \n")}) {
        WriteBytes(file(), bytes);
        try {
            RestoreBackup(file());
            ADD_FAILURE() << "restored " << bytes.size() << " bytes of no statement";
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().contains(u"実行する文がひとつもありません")) << qPrintable(e.text());
        }
        EXPECT_EQ(test::StoreSnapshot(), before);
    }
}

// Another thread writing while a restore runs waits for it; its row is neither part of
// the restore nor rolled back with it.
TEST_F(BackupTest, OtherThreadsWaitForTheRestore)
{
    Fill();
    WriteBackup(file());
    // The second file fails on its last line, after a delete and an insert have run. The other
    // thread is thus tested against a rollback as well as against a commit.
    WriteBackupText(file(u"bad.bak"_qs), {u"delete from CommonTBL;"_qs, u"insert into CommonTBL (key1) values(1);"_qs,
                                          u"broken;"_qs});
    for (const QString& name : {u"store.bak"_qs, u"bad.bak"_qs}) {
        // The progress callback may run many times. exchange returns the earlier value, so just
        // the first call starts the thread; assigning over a running std::thread would end the
        // program.
        std::atomic<bool> started{false};
        std::thread other;
        try {
            // The callback runs in the middle of the restore, which is what places the other
            // thread's insert inside it.
            RestoreBackup(file(name), [&](qint64, qint64) {
                if (started.exchange(true))
                    return;
                other = std::thread([] {
                    Exec(u"insert into CommonTBL values(1000, 5, 0, 0, 0, '990000', '', 'other.exe')"_qs);
                });
            });
        } catch (const RestoreError&) {
        }
        // Shows that the callback ran at all. Without it the checks below would say nothing about
        // waiting.
        ASSERT_TRUE(other.joinable()) << qPrintable(name);
        // The join has to come after the restore has returned. Inside the callback it would wait
        // for a thread that is itself waiting for the restore.
        other.join();
        // The row survives both ways: it is not deleted by the restore that commits and not undone
        // by the one that rolls back.
        EXPECT_EQ(SelectInteger(u"select count(*) from CommonTBL where str3 = 'other.exe'"_qs), 1) << qPrintable(name);
        EXPECT_EQ(SelectInteger(u"select count(*) from CommonTBL where key1 = 1"_qs), 0) << qPrintable(name);
        // The row is removed so that the second round counts its own row and not the first
        // round's.
        Exec(u"delete from CommonTBL where str3 = 'other.exe'"_qs);
    }
}

TEST_F(BackupTest, ReadOnlyScopeAllowsReadingOnly)
{
    Fill();
    struct Case {
        QString sql;
        bool allowed;
    } const cases[] = {
        {u"select count(*) from MagUser U where mid(U.AddDate, 1, 4) = '2023' and upper(UserAdrs) like 'A%'"_qs, true},
        {u"select count(*) from MagUser where exists (select 1 from MagHist H where H.MagUser = MagUser.UserIdx)"_qs,
         true},
        {u"select load_extension('/tmp/x.so')"_qs, false},
        {u"select count(*) from pragma_table_info('MagUser')"_qs, false},
        {u"delete from MagUser"_qs, false},
        {u"insert into MagHist values(1, 1, 1, 1)"_qs, false},
        {u"attach ':memory:' as other"_qs, false},
        {u"pragma user_version = 3"_qs, false},
        {u"begin"_qs, false},
    };
    const auto before = test::StoreSnapshot();
    for (const Case& c : cases) {
        // The scope is made before the query and so outlives it. It ends with each round, which
        // leaves the snapshot after the loop outside the restriction.
        ReadOnlyScope scope;
        Query q;
        q.setText(c.sql);
        bool ran = true;
        try {
            q.execute();
        } catch (const StoreError&) {
            ran = false;
        }
        // The refusal text is printed with a mismatch, so an unexpected refusal tells its reason.
        EXPECT_EQ(ran, c.allowed) << qPrintable(c.sql) << " " << qPrintable(scope.refusal());
    }
    EXPECT_EQ(test::StoreSnapshot(), before);
}

// Members restored with and without numbers, then members added without a number (as the
// import adds them): every number stays above every number the table has held.
TEST_F(BackupTest, RestoredMembersKeepTheNumberingGoing)
{
    // Looks members up by name, because the number is what the test has to find out.
    const auto numberOf = [](const QString& name) {
        return SelectInteger(u"select UserIdx from MagUser where UserName = ?"_qs, name);
    };
    WriteBackupText(file(), {u"delete from Maguser;"_qs, u"insert into MagUser (MagIdx,UserIdx,UserName) values(1,500,'a');"_qs,
                             u"insert into MagUser (MagIdx,UserName) values(1,'no number');"_qs,
                             u"insert into MagUser (MagIdx,UserIdx,UserName) values(2,7,'b');"_qs});
    RestoreBackup(file());
    // The row without a number comes right after 500 and so gets 501. The 7 that follows in the
    // file must not pull the numbering back.
    EXPECT_EQ(numberOf(u"no number"_qs), 501);
    Exec(u"insert into MagUser (MagIdx, UserName) values(1, 'added')"_qs);
    // The next number is 502, one above the highest so far, although 7 was the last number
    // restored.
    EXPECT_EQ(numberOf(u"added"_qs), 502);

    // This file deletes the members before it fails, so the numbering has to come through a
    // rollback too.
    WriteBackupText(file(u"bad.bak"_qs), {u"delete from Maguser;"_qs, u"broken;"_qs});
    EXPECT_THROW(RestoreBackup(file(u"bad.bak"_qs)), RestoreError);
    Exec(u"insert into MagUser (MagIdx, UserName) values(1, 'after a failure')"_qs);
    EXPECT_EQ(numberOf(u"after a failure"_qs), 503) << "numbering must work again after a failed restore";
}

TEST_F(BackupTest, CommandLineBacksUpAndRestores)
{
    Fill();
    const auto before = test::StoreSnapshot();
    const QStringList data = {u"--data-dir"_qs, store.folder()};
    const test::CliResult backup = test::RunCli(data + QStringList{u"backup"_qs, file()});
    ASSERT_EQ(backup.exitCode, 0) << qPrintable(backup.err);
    Exec(u"delete from MagHist"_qs);

    struct Case {
        QStringList arguments;
        QByteArray input;
        int exitCode;
        const char* fault;
    } const cases[] = {
        {{u"restore"_qs}, {}, 2, "no file is wrong usage"},
        {{u"restore"_qs, file(), file()}, {}, 2, "two files are wrong usage"},
        {{u"restore"_qs, file()}, "n\n", 1, "answering no must change nothing"},
        {{u"restore"_qs, file()}, {}, 1, "no answer counts as no"},
    };
    for (const Case& c : cases) {
        const test::CliResult r = test::RunCli(data + c.arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.fault << ": " << qPrintable(r.err);
        EXPECT_EQ(SelectInteger(u"select count(*) from MagHist"_qs), 0) << c.fault;
    }

    const test::CliResult yes = test::RunCli(data + QStringList{u"restore"_qs, file(), u"--yes"_qs});
    EXPECT_EQ(yes.exitCode, 0) << qPrintable(yes.err);
    // The file's clear password (an older program's form) is stored protected, so neither
    // the store nor a backup written from now on carries it in the clear.
    const std::optional<CommonRow> smtp = ReadCommonRow(100, 1);
    ASSERT_TRUE(smtp);
    EXPECT_TRUE(IsProtectedSecret(smtp->texts[2])) << qPrintable(smtp->texts[2]);
    EXPECT_EQ(RevealSecret(smtp->texts[2]), u"pass;word");
    WriteBackup(file(u"later.bak"_qs));
    EXPECT_FALSE(ReadFileBytes(file(u"later.bak"_qs)).contains("pass;word"));
    Exec(u"update CommonTBL set str3 = 'pass;word' where key1 = 100 and key2 = 1"_qs);
    EXPECT_EQ(test::StoreSnapshot(), before);

    WriteBackupText(file(u"bad.bak"_qs), {u"delete from MagHist;"_qs, u"pragma writable_schema=1;"_qs});
    const test::CliResult bad = test::RunCli(data + QStringList{u"restore"_qs, file(u"bad.bak"_qs), u"--yes"_qs});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.startsWith(u"エラー pragma writable_schema=1;"_qs)) << qPrintable(bad.err);
    EXPECT_EQ(test::StoreSnapshot(), before);
    EXPECT_FALSE(yes.err.contains(UncheckedBackupText())) << "a whole backup of this program was not taken as checked";

    // A backup of the original program restores as ever, saying its completeness cannot be checked.
    const test::CliResult old = test::RunCli(
        data + QStringList{u"restore"_qs, QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/jet-form.bak"), u"--yes"_qs});
    EXPECT_EQ(old.exitCode, 0) << qPrintable(old.err);
    EXPECT_TRUE(old.err.contains(UncheckedBackupText())) << qPrintable(old.err);
}

// A backup cut short (a copy that stopped, a disk that filled, head -n) or with rows taken
// out is refused whole: restoring the part that is there would leave the publisher with
// half the members and a message that all went well.
TEST_F(BackupTest, ACutBackupIsRefusedAndChangesNothing)
{
    Fill();
    for (int i = 3; i <= 40; ++i)
        Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values(1, ?, ?)"_qs,
             {i, QString(u"m" + QString::number(i) + u"@example.jp")});
    WriteBackup(file());
    const QByteArray whole = ReadFileBytes(file());
    QList<QByteArray> lines = whole.split('\n');
    lines.removeLast();  // after the last line end
    const auto firstLineWith = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(ToCp932(text)))
                return i;
        ADD_FAILURE() << text.toStdString();
        return qsizetype(0);
    };
    const auto keep = [&](qsizetype n) {
        QByteArray bytes;
        for (qsizetype i = 0; i < n; ++i)
            bytes += lines[i] + '\n';
        return bytes;
    };
    QByteArray withoutOneRow = whole;
    withoutOneRow.replace(QByteArray(lines[firstLineWith(u"m20@example.jp"_qs)] + '\n'), QByteArray());
    const struct {
        QByteArray bytes;
        const char* fault;
    } cases[] = {
        {keep(1), "the marker alone restored"},
        {keep(firstLineWith(u"m20@example.jp"_qs)), "the members up to a cut restored"},
        {keep(lines.size() - 1), "all but the counts restored"},
        {keep(firstLineWith(u"二行目','Title'"_qs)), "a cut inside a value of several lines restored"},
        {withoutOneRow, "a file with a row taken out restored"},
        {whole + "insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,9,9,0);\r\n",
         "a statement after the counts restored"},
        {whole.mid(whole.indexOf('\n') + 1), "a file without its marker but with the counts restored"},
    };
    Exec(u"update MagUser set UserName = 'now'"_qs);
    const auto before = test::StoreSnapshot();
    for (const auto& c : cases) {
        WriteBytes(file(u"cut.bak"_qs), c.bytes);
        try {
            RestoreBackup(file(u"cut.bak"_qs));
            ADD_FAILURE() << c.fault;
        } catch (const IncompleteBackupError& e) {
            EXPECT_TRUE(e.text().startsWith(u"バックアップが途中で切れています")) << qPrintable(e.text());
        }
        EXPECT_EQ(test::StoreSnapshot(), before) << c.fault;
    }
    WriteBytes(file(u"whole.bak"_qs), whole);
    EXPECT_TRUE(RestoreBackup(file(u"whole.bak"_qs)).checked);
}

// The marker and the counts are statements a reader of the form without them (this
// program's before, the original's) runs: run so, under the restore's own check, they
// change nothing.
TEST_F(BackupTest, TheMarkerAndTheCountsChangeNothingForAnOlderReader)
{
    Fill();
    WriteBackup(file());
    const QStringList statements = ReadStatements(file());
    ASSERT_GE(statements.size(), 2);
    const auto before = test::StoreSnapshot();
    for (const QString& statement : {statements.first(), statements.last()}) {
        Transaction t;
        int changed = -1;
        {
            AuthorizerScope scope(RestorePolicy);
            Query q;
            q.setText(statement);
            changed = q.execute();
        }
        t.commit();
        EXPECT_EQ(changed, 0) << qPrintable(statement);
    }
    EXPECT_EQ(test::StoreSnapshot(), before);
}

// What keeps mail from people who asked for none stays through a restore of an older
// backup: the store's suppression list, its bounces of the members the file has, the
// mailbox scan's memory and the day's sends are kept beside the file's own.
TEST_F(BackupTest, ARestoreKeepsWhatStopsMailFromTheStore)
{
    Fill();
    Exec(u"insert into Suppression values(1, 'old@example.jp', '20240101', 'r')"_qs);
    Exec(u"insert into Bounce values(1, 1, 1, 'a@example.jp', '20240101', '5.1.1', 'send', 0)"_qs);
    Exec(u"insert into ScannedMail values('news@pop:110', 'UID1', 1, '20240101')"_qs);
    Exec(u"insert into SendTimes values(1000, 5)"_qs);
    WriteBackup(file());
    // Since the backup: someone unsubscribed, a member bounced twice, a member was added
    // and bounced, mail was handled, more went out.
    Exec(u"insert into Suppression values(1, 'Since@Example.jp', '20240201', 'r')"_qs);
    Exec(u"insert into Suppression values(1, 'OLD@example.jp', '20240201', 'r')"_qs);
    Exec(u"insert into Bounce values(1, 2, 2, 'b@example.jp', '20240201', '5.1.1', 'UID2', 0)"_qs);
    Exec(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values(1, 9, 'added@example.jp')"_qs);
    Exec(u"insert into Bounce values(1, 9, 2, 'added@example.jp', '20240201', '5.1.1', 'UID3', 0)"_qs);
    Exec(u"insert into ScannedMail values('news@pop:110', 'UID2', 1, '20240201')"_qs);
    Exec(u"update SendTimes set Recipients = 7"_qs);
    Exec(u"insert into SendTimes values(2000, 3)"_qs);

    const struct {
        QString file;
        QString suppressed, bounces, scanned, sends;
        const char* fault;
    } cases[] = {
        {file(), u"old@example.jp Since@Example.jp"_qs, u"1/1 2/2"_qs, u"UID1 UID2"_qs, u"1000:7 2000:3"_qs,
         "a backup of this store, older than the rows"},
        // The original program's file has none of these tables, and other members.
        {QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/jet-form.bak"), u"old@example.jp Since@Example.jp"_qs,
         u""_qs, u"UID1 UID2"_qs, u"1000:7 2000:3"_qs, "a backup of the original program"},
    };
    const auto list = [](const QString& sql) {
        QStringList values;
        Query q;
        q.setText(sql);
        for (q.open(); !q.eof(); q.next())
            values << q.text(0);
        return values.join(u' ');
    };
    for (const auto& c : cases) {
        RestoreBackup(c.file);
        EXPECT_EQ(list(u"select Address from Suppression order by AddDate, Address"_qs), c.suppressed) << c.fault;
        EXPECT_EQ(list(u"select UserIdx || '/' || MagCnt from Bounce order by UserIdx"_qs), c.bounces) << c.fault;
        EXPECT_EQ(list(u"select Uid from ScannedMail order by Uid"_qs), c.scanned) << c.fault;
        EXPECT_EQ(list(u"select SentAt || ':' || Recipients from SendTimes order by SentAt"_qs), c.sends) << c.fault;
    }
}

}  // namespace

namespace {

// The consent record as a sorted list of "member:event", for the tests of the restore.
QStringList ConsentEvents()
{
    QStringList events;
    Query q;
    q.setText(u"select UserIdx || ':' || Event from ConsentEvent"_qs);
    for (q.open(); !q.eof(); q.next())
        events << q.text(0);
    events.sort();
    return events;
}

// A restore never takes a consent record away, whether the file is older or newer than
// the store: the store's events stay beside the file's, none twice, and the restore itself
// is on the record of each member it takes away or brings back.
TEST_F(BackupTest, ARestoreNeverTakesAwayAConsentRecord)
{
    Fill();
    WriteBackup(file(u"older.bak"_qs));
    DeleteMember(1, 2);
    MemberValues v;
    v.address = u"c@example.jp"_qs;
    ASSERT_EQ(InsertMember(1, v), 3);
    WriteBackup(file(u"newer.bak"_qs));
    const QString deleted = u"2:"_qs + QString::number(int(ConsentEvent::Deleted));
    const QString removed = QString::number(int(ConsentEvent::RemovedByRestore));
    const QString restored = QString::number(int(ConsentEvent::Restored));

    RestoreBackup(file(u"older.bak"_qs));
    QStringList expected = {u"1:3"_qs, u"2:2"_qs, deleted, u"2:"_qs + restored, u"3:2"_qs, u"3:"_qs + removed};
    expected.sort();
    EXPECT_EQ(ConsentEvents(), expected) << "the older file took away what the store recorded since";

    RestoreBackup(file(u"newer.bak"_qs));
    expected << u"2:"_qs + removed << u"3:"_qs + restored;
    expected.sort();
    EXPECT_EQ(ConsentEvents(), expected) << "the newer file took away the older restore's events, or doubled some";
}

// The DKIM keys are published in the DNS: a file from before the keys' table, or from a
// store without keys, leaves the store's; a file with keys brings its own.
TEST_F(BackupTest, ARestoreKeepsTheStoresDkimKeysUnlessTheFileHasSome)
{
    const auto key = [](const QString& selector) {
        Exec(u"insert into DkimKey values('example.jp', ?, ?, 'rsa-sha256', 'MIIB', 'sealed', 1, '20240101', '')"_qs,
             {selector, selector});
    };
    const auto keys = [] {
        QStringList selectors;
        Query q;
        q.setText(u"select Selector from DkimKey order by Selector"_qs);
        for (q.open(); !q.eof(); q.next())
            selectors << q.text(0);
        return selectors.join(u' ');
    };
    WriteBackup(file(u"none.bak"_qs));
    key(u"filekey"_qs);
    WriteBackup(file(u"keys.bak"_qs));
    Exec(u"delete from DkimKey"_qs);
    key(u"storekey"_qs);

    const struct {
        QString file;
        QString keys;
        const char* fault;
    } cases[] = {
        {QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/jet-form.bak"), u"storekey"_qs,
         "a file from before the keys' table left the store without its keys"},
        {file(u"none.bak"_qs), u"storekey"_qs, "a file of a store without keys took the store's away"},
        {file(u"keys.bak"_qs), u"filekey"_qs, "a file's keys were not taken, or mixed with the store's"},
    };
    for (const auto& c : cases) {
        RestoreBackup(c.file);
        EXPECT_EQ(keys(), c.keys) << c.fault;
        Exec(u"delete from DkimKey"_qs);
        key(u"storekey"_qs);
    }
}

// A backup is one moment of the store: a member another process adds while the backup
// reads the tables before the members' is in none of them, so the file never holds a
// member without the history and record of their moment, or the reverse.
TEST_F(BackupTest, ABackupReadsOneMomentWhileAnotherProcessWrites)
{
    Fill();
    // More rows than the progress is told of at once, so the backup reports mid-way, in
    // the history, before it reads the members.
    for (int i = 0; i < 1100; ++i)
        Exec(u"insert into MagHist (MagIdx, MagCnt, MagUser) values(1, 2, ?)"_qs, {1000 + i});
    bool wrote = false;
    WriteBackup(file(), [&](qint64 done, qint64 total) {
        if (wrote || done == 0 || done >= total)
            return;
        wrote = true;
        const test::CliResult r = test::RunCli({u"--data-dir"_qs, store.folder(), u"member"_qs, u"add"_qs,
                                                u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"late@example.jp"_qs});
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    });
    ASSERT_TRUE(wrote) << "the backup never reported mid-way";
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where UserAdrs = 'late@example.jp'"_qs), 1)
        << "the other process's write did not go in while the backup read";
    const QByteArray bytes = ReadFileBytes(file());
    EXPECT_FALSE(bytes.contains("late@example.jp")) << "the backup mixed two moments of the store";
    EXPECT_TRUE(bytes.contains("insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,2,2099,0);"));
}

}  // namespace
