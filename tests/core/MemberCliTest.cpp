/*
 * Drives the command line's magazine, member, server and send commands through test::RunCli and
 * checks the exit code, the output and the error text. The fixture makes a store in a temporary
 * directory, and its helpers point each command at it, so what one command changes is seen by the
 * next only through that store. Most results are therefore read back with a list command. Where a
 * test needs data that the commands themselves do not write, it opens the database directly and
 * closes it again before the next command. One test stands outside the fixture because it needs a
 * directory without a store.
 */
#include "store/CommonRows.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/MailServers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// GoogleTest builds a new object of this class for each test, so each starts with an empty store,
// and the numbers of magazines and members count from 1 again. The tests rely on this when they
// write a number such as 1 literally.
class MemberCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a failed init is reported once
        // and not as a row of later errors.
        ASSERT_EQ(Run({u"init"_qs}).exitCode, 0);
    }
    // The option goes before the command's own words. The directory "data" does not exist until
    // init has run; only its parent is made by QTemporaryDir.
    test::CliResult Run(QStringList arguments)
    {
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + arguments);
    }
    // Runs a command that must succeed and returns its output.
    QString Ok(const QStringList& arguments)
    {
        const test::CliResult r = Run(arguments);
        // A fatal assertion cannot be used in a function that returns a value. After a failure the
        // test goes on with whatever output there was, and the message names the command.
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }
    // Removes the directory and the store in it when the fixture object is destroyed.
    QTemporaryDir dir;
};

TEST_F(MemberCliTest, MagazineAddListEditDelete)
{
    EXPECT_EQ(Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊テスト"_qs, u"--owner"_qs, u"発行者"_qs,
                  u"--address"_qs, u"pub@example.jp"_qs}),
              u"マガジン 1 を追加しました。\n");
    Ok({u"magazine"_qs, u"edit"_qs, u"--magazine"_qs, u"週刊テスト"_qs, u"--name"_qs, u"月刊テスト"_qs,
        u"--count1-name"_qs, u"ポイント"_qs});
    // A paused member still counts as a participant: the list below shows 1.
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--paused"_qs, u"on"_qs});
    EXPECT_EQ(Ok({u"magazine"_qs, u"list"_qs}), u"MagIdx\tマガジン名\t参加人数\n1\t月刊テスト\t1\n");

    // The question goes to the error stream, and since nothing was deleted the next command can
    // still find the magazine, this time by its new name.
    const test::CliResult no = Run({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"1"_qs});
    EXPECT_NE(no.exitCode, 0) << "without a terminal the question is answered No";
    EXPECT_TRUE(no.err.contains(u"「月刊テスト」を削除します。よろしいですか？")) << no.err.toStdString();
    Ok({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"月刊テスト"_qs, u"--yes"_qs});
    // An empty list still prints its heading.
    EXPECT_EQ(Ok({u"magazine"_qs, u"list"_qs}), u"MagIdx\tマガジン名\t参加人数\n");
}

// The magazine's UTF-8 choice, given to magazine add and edit, decides what a message with
// 機種依存文字 goes as. A magazine made before the choice was a magazine's is told once,
// even by a send that asks nothing (--yes).
TEST_F(MemberCliTest, TheMagazinesUtf8ChoiceDecidesTheCharset)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊"_qs, u"--owner"_qs, u"発行者"_qs, u"--address"_qs,
        u"pub@example.jp"_qs, u"--utf8"_qs, u"off"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs});
    const QString bodyFile = dir.filePath(u"body.txt"_qs);
    {
        // The inner scope closes the file, and so flushes it, before a command reads it. The ① in
        // the first line is the character that makes the charset matter.
        QFile f(bodyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(u"①のお知らせ\n発行者\n[unsubscribe]\n"_qs.toUtf8());
    }
    // Writes the message to a folder instead of sending it and tells the charset from its header.
    // Each call needs a folder of its own, so that the second reading cannot pick up the message
    // of the first.
    auto sentAs = [&](const QString& folder) {
        Ok({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs, u"--body-file"_qs, bodyFile,
            u"--dry-run"_qs, dir.filePath(folder)});
        QFile f(dir.filePath(folder + u"/000001.eml"));
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("charset=\"UTF-8\"") ? u"UTF-8"_qs : u"ISO-2022-JP"_qs;
    };
    EXPECT_EQ(sentAs(u"off"_qs), u"ISO-2022-JP"_qs);
    Ok({u"magazine"_qs, u"edit"_qs, u"--magazine"_qs, u"1"_qs, u"--utf8"_qs, u"on"_qs});
    EXPECT_EQ(sentAs(u"on"_qs), u"UTF-8"_qs);
    // A value other than on or off is wrong usage, hence 2 and not 1.
    EXPECT_EQ(Run({u"magazine"_qs, u"edit"_qs, u"--magazine"_qs, u"1"_qs, u"--utf8"_qs, u"maybe"_qs}).exitCode, 2);

    // As a magazine from before: its row of the choice gone.
    OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
    // The condition names no magazine, so the row goes for any magazine in the store; here there
    // is just one. The store is closed before the next command opens the same file.
    ExecuteSql(u"delete from CommonTBL where key1 = "_qs + QString::number(kMagazineUtf8Row));
    CloseStore();
    test::SmtpTestServer server;
    Ok({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(server.port())});
    const QStringList send = {u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs,
                              u"--body-file"_qs, bodyFile, u"--yes"_qs};
    const test::CliResult first = Run(send);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(u"お知らせ: 機種依存文字"_qs)) << first.err.toStdString();
    // The very same command again: the first run must have left a record that the notice was
    // given, or it would appear here too.
    const test::CliResult second = Run(send);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains(u"お知らせ"_qs)) << second.err.toStdString();
    const QList<test::ReceivedMail> mails = server.received();
    // One member and two sends make two mails.
    ASSERT_EQ(mails.size(), 2);
    // With its row gone the magazine counts as one that chose UTF-8, whatever was set before.
    EXPECT_TRUE(mails[0].raw.contains("charset=\"UTF-8\""));
}

// A refusal exits 1 with the dialog's message; a command line used wrongly exits 2, the
// same fault with the same code whichever action it is given to.
TEST_F(MemberCliTest, RefusalsAndWrongUsageExitWithTheirCodeAndMessage)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"Taro@example.jp"_qs});
    struct Case {
        QStringList arguments;
        int exitCode;
        // Needs to be only a part of the error text, which may hold more around it.
        const char16_t* message;
    };
    // Also a case by itself: with nothing added to it, the address is missing.
    const QStringList add = {u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs};
    const QStringList counter = {u"member"_qs, u"counter"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"1"_qs,
                                 u"--counter"_qs, u"1"_qs};
    // The numbers sit just past their limits: 65 letters against 64 bytes, and 2147483648 against
    // 2147483647. A new member's counter starts at 0 or more, while a later change may go down to
    // -2147483648, so the test there uses -2147483649. A number too long for 64 bits is still a
    // whole number and is refused for its range with 1; "abc" is no number and gives 2. 20240231
    // has the right form but names no day. Cases that end in a question are refused because --yes
    // is not given.
    const Case cases[] = {
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, u"M"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"x"_qs}, 1,
         u"同じ名前のマガジン名がすでに存在します。"},
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, u"n"_qs, u"--address"_qs, u"x"_qs}, 1, u"発行者名が未入力です。"},
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, QString(65, u'a'), u"--owner"_qs, u"o"_qs, u"--address"_qs, u"x"_qs}, 1,
         u"マガジン名は64バイト以内で入力してください。"},
        {{u"member"_qs, u"list"_qs}, 1, u"マガジン名を選択してください。"},
        {add, 1, u"メールアドレスが未入力です。"},
        {add + QStringList{u"--address"_qs, u"山田@example.jp"_qs}, 1, u"メールアドレスが間違っています。確認してください。"},
        {add + QStringList{u"--address"_qs, u"a@example.jp>\r\nRCPT TO:<b@example.org>"_qs}, 1,
         u"メールアドレスが間違っています。確認してください。"},
        {add + QStringList{u"--address"_qs, u"a@example.jp> NOTIFY=SUCCESS ORCPT=rfc822;b@example.org"_qs}, 1,
         u"メールアドレスが間違っています。確認してください。"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--name"_qs, u"山田\r\nBcc: x@example.org"_qs}, 1,
         u"名前に改行やタブなどの制御文字は使えません。"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--url"_qs, u"http://example.jp/\n"_qs}, 1,
         u"urlに改行やタブなどの制御文字は使えません。"},
        {{u"member"_qs, u"edit"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"1"_qs, u"--address"_qs,
          u"b@example.jp\r\n"_qs},
         1, u"メールアドレスが間違っています。確認してください。"},
        {add + QStringList{u"--address"_qs, u"TARO@EXAMPLE.JP"_qs}, 1, u"同じメールアドレスが登録されています。追加しますか？"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--count1"_qs, u"2147483648"_qs}, 1,
         u"カウンタの値は0から2147483647までの整数で入力してください。"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--count1"_qs, u"99999999999999999999"_qs}, 1,
         u"カウンタの値は0から2147483647までの整数で入力してください。"},
        {{u"member"_qs, u"reset"_qs, u"--magazine"_qs, u"m"_qs, u"--all"_qs, u"--field"_qs, u"count1"_qs}, 1,
         u"メンバーすべてのフィールド「数字１」を変更します。よろしいですか？"},
        {counter + QStringList{u"--set"_qs, u"-2147483649"_qs}, 1,
         u"カウンタの値が-2147483648から2147483647の範囲を超えるため、変更しませんでした。"},
        {{u"member"_qs, u"flag"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"1,9"_qs, u"--flag"_qs, u"1"_qs,
          u"--value"_qs, u"on"_qs},
         1, u"このマガジンにメンバー 9 はありません。"},
        // Not a whole number: wrong usage, for an added member's counter as for a change.
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--count1"_qs, u"abc"_qs}, 2,
         u"--count1 には整数を指定してください: abc"},
        {counter + QStringList{u"--add"_qs, u"abc"_qs}, 2, u"--add には整数を指定してください: abc"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--date1"_qs, u"20240231"_qs}, 2,
         u"--date1 には日付を yyyymmdd の形で指定してください: 20240231"},
        {add + QStringList{u"--address"_qs, u"b@example.jp"_qs, u"--paused"_qs, u"maybe"_qs}, 2,
         u"--paused には on か off を指定してください: maybe"},
        {counter + QStringList{u"--set"_qs, u"1"_qs, u"--add"_qs, u"1"_qs}, 2,
         u"--set, --add, --subtract のどれか1つを指定してください。"},
        {{u"member"_qs, u"list"_qs, u"--magazine"_qs, u"m"_qs, u"--format"_qs, u"xml"_qs}, 2,
         u"--format には tsv か csv を指定してください: xml"},
        {{u"member"_qs, u"list"_qs, u"--magazine"_qs, u"m"_qs, u"--columns"_qs, u"A,Z"_qs}, 2, u"不明な列のキーです: Z"},
        {{u"member"_qs, u"delete"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"x"_qs}, 2,
         u"--member にはメンバー番号をカンマで区切って指定してください: x"},
        {{u"member"_qs, u"frobnicate"_qs}, 2, u"member: 不明なサブコマンドです: frobnicate"},
    };
    for (const Case& c : cases) {
        const test::CliResult r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.message))) << c.arguments.join(u' ').toStdString() << "\n"
                                                                   << r.err.toStdString();
    }
    // Member 1 alone, with its flag still OFF, also shows that the change for "1,9" was refused as
    // a whole and not carried out for the member that exists.
    EXPECT_EQ(Ok({u"member"_qs, u"list"_qs, u"--magazine"_qs, u"m"_qs, u"--columns"_qs, u"A,F1"_qs}),
              u"UserIdx\t配信停止\tメールアドレス\tフラグ１\n1\t0\tTaro@example.jp\tOFF\n")
        << "nothing changed by the refusals";
}

// The report counts what the store did: a number given twice is one member, asked about
// and deleted once.
TEST_F(MemberCliTest, RepeatedNumbersCountOnce)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    for (int i = 1; i <= 6; ++i)
        Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"m" + QString::number(i) + u"@example.jp",
            u"--name"_qs, u"名" + QString::number(i)});
    const QStringList mag = {u"--magazine"_qs, u"m"_qs};
    // Three numbers are given, but 2 appears twice, so two members are reported.
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"flag"_qs} + mag +
                 QStringList{u"--member"_qs, u"2,2,3"_qs, u"--flag"_qs, u"1"_qs, u"--value"_qs, u"on"_qs}),
              u"2 人のメンバーを変更しました。\n");
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"pause"_qs} + mag + QStringList{u"--member"_qs, u"4,4"_qs}),
              u"1 人のメンバーを配信停止にしました。\n");
    // Calls RunCli directly because the fixture's Run passes no input, and this question must be
    // answered with y. Had 6,6 counted as two members, the question could not simply name the one.
    const test::CliResult r =
        test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs), u"member"_qs, u"delete"_qs} + mag +
                         QStringList{u"--member"_qs, u"6,6"_qs},
                     "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"「名6」を削除します。よろしいですか？")) << r.err.toStdString();
    EXPECT_EQ(r.out, u"1 人のメンバーを削除しました。\n");
    // Six line ends are the heading and members 1 to 5, so exactly one of the six members is gone.
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"list"_qs} + mag + QStringList{u"--columns"_qs, u"M"_qs}).count(u'\n'), 6)
        << "the heading and five members";
}

// CSV carries every value as it is stored; TSV replaces tabs and line breaks and says so.
TEST_F(MemberCliTest, ListAsCsvKeepsEveryValue)
{
    // The flag's own name becomes a column heading, and its comma makes the heading need quotes
    // just as a value would.
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs,
        u"--flag1-name"_qs, u"会員,正"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--name"_qs,
        u"山田 \"太郎\", 様"_qs});
    // Has no name, to show that an empty value is written as an empty field without quotes.
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"b@example.jp"_qs});
    const QStringList list = {u"member"_qs, u"list"_qs, u"--magazine"_qs, u"m"_qs, u"--columns"_qs, u"M,F1"_qs};
    const QStringList csv = list + QStringList{u"--format"_qs, u"csv"_qs};
    // A value with a comma or a quote is put in quotes and its own quotes are doubled, so "太郎"
    // becomes ""太郎"" inside the field. Lines end in CR LF, unlike those of TSV.
    EXPECT_EQ(Ok(csv), u"UserIdx,配信停止,メンバー名,\"会員,正\"\r\n"
                       u"1,0,\"山田 \"\"太郎\"\", 様\",OFF\r\n"
                       u"2,0,,OFF\r\n");
    test::CliResult tsv = Run(list);
    EXPECT_EQ(tsv.exitCode, 0);
    // Quotes and commas mean nothing in TSV and are written as they are, so there is no notice
    // yet.
    EXPECT_TRUE(tsv.err.isEmpty()) << "nothing was replaced: " << tsv.err.toStdString();

    // A line break that older data may hold (the program itself no longer stores one).
    {
        OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
        // Written with SQL because the commands refuse control characters in a name. char(13, 10)
        // is CR LF and char(9) a tab.
        ExecuteSql(u"update MagUser set UserName = '行1' || char(13, 10) || '行2' || char(9) || '列' where UserIdx = 2"_qs);
        CloseStore();
    }
    EXPECT_TRUE(Ok(csv).endsWith(u"2,0,\"行1\r\n行2\t列\",OFF\r\n"));
    tsv = Run(list);
    // Each character is replaced by one space: CR LF leaves two between 行1 and 行2, and the tab
    // leaves one before 列.
    EXPECT_TRUE(tsv.out.endsWith(u"2\t0\t行1  行2 列\tOFF\n")) << tsv.out.toStdString();
    EXPECT_TRUE(tsv.err.contains(u"--format csv")) << "the change is not silent";
}

// Without a store every command says how to make one.
TEST(MemberCliWithoutStore, SaysHowToCreateIt)
{
    // The fixture is not used because its SetUp would create a store. The directory itself exists,
    // but "none" inside it does not.
    QTemporaryDir empty;
    const test::CliResult r = test::RunCli(
        {u"--data-dir"_qs, empty.filePath(u"none"_qs), u"member"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"ストアがありません。yorukana-cli init で作成してください")) << r.err.toStdString();
    // The message names the directory that was looked in, so a mistyped --data-dir can be
    // recognised.
    EXPECT_TRUE(r.err.contains(empty.filePath(u"none"_qs))) << r.err.toStdString();
}

TEST_F(MemberCliTest, MemberCommandsRoundTrip)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    const QStringList mag = {u"--magazine"_qs, u"m"_qs};
    // The three become members 1 to 3 in this order, and the commands below address them by these
    // numbers.
    for (const char16_t* address : {u"a@example.jp", u"b@example.jp", u"c@example.jp"})
        Ok(QStringList{u"member"_qs, u"add"_qs} + mag +
           QStringList{u"--address"_qs, QString::fromUtf16(address), u"--date1"_qs, u"20240101"_qs});
    // The same address as member 1 in capitals. --yes answers the question about the duplicate,
    // and the new member gets number 4, which is deleted again further down.
    Ok(QStringList{u"member"_qs, u"add"_qs} + mag + QStringList{u"--address"_qs, u"A@EXAMPLE.JP"_qs, u"--yes"_qs});
    Ok(QStringList{u"member"_qs, u"edit"_qs} + mag + QStringList{u"--member"_qs, u"2"_qs, u"--name"_qs, u"山田"_qs});
    // Pauses 1 and 3; the next command resumes only 3, so member 1 must be the only one still
    // paused at the end.
    Ok(QStringList{u"member"_qs, u"pause"_qs} + mag + QStringList{u"--member"_qs, u"1,3"_qs});
    Ok(QStringList{u"member"_qs, u"resume"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs});
    // Set on two members so that the reset below has something to clear; otherwise OFF in the
    // final list would prove nothing.
    Ok(QStringList{u"member"_qs, u"flag"_qs} + mag + QStringList{u"--member"_qs, u"2,3"_qs, u"--flag"_qs, u"2"_qs, u"--value"_qs, u"on"_qs});
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"1,2"_qs, u"--counter"_qs, u"1"_qs, u"--set"_qs, u"1234"_qs});
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"2"_qs, u"--counter"_qs, u"1"_qs, u"--add"_qs, u"5"_qs});
    Ok(QStringList{u"member"_qs, u"date"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--date"_qs, u"1"_qs, u"--value"_qs, u"20241231"_qs});
    // A counter taken below zero does not stop an edit of another field.
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--counter"_qs, u"1"_qs, u"--subtract"_qs, u"5"_qs});
    // The edit must leave the negative counter as it is: the list below still shows -5 next to the
    // new name.
    Ok(QStringList{u"member"_qs, u"edit"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--name"_qs, u"佐藤"_qs});
    Ok(QStringList{u"member"_qs, u"reset"_qs} + mag + QStringList{u"--all"_qs, u"--field"_qs, u"flag2"_qs, u"--yes"_qs});
    Ok(QStringList{u"member"_qs, u"delete"_qs} + mag + QStringList{u"--member"_qs, u"4"_qs, u"--yes"_qs});
    // The outcome of all the steps at once. Member 2's counter is 1234 + 5 = 1239, shown as 1,239,
    // and member 3's, never set, went from 0 to -5. Dates are given as 20241231 and shown as
    // 2024/12/31. The number and the paused state lead each line although --columns does not ask
    // for them.
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"list"_qs} + mag + QStringList{u"--columns"_qs, u"M,A,F2,C1,D1"_qs}),
              u"UserIdx\t配信停止\tメンバー名\tメールアドレス\tフラグ２\t数字１\t日付１\n"
              u"1\t1\t\ta@example.jp\tOFF\t1,234\t2024/01/01\n"
              u"2\t0\t山田\tb@example.jp\tOFF\t1,239\t2024/01/01\n"
              u"3\t0\t佐藤\tc@example.jp\tOFF\t-5\t2024/12/31\n");
    // Only the first line, the heading, is compared here. Scripts that read columns by position
    // depend on this order.
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"list"_qs} + mag).section(u'\n', 0, 0),
              u"UserIdx\t配信停止\tメンバー名\tメールアドレス\turl\tフラグ１\tフラグ２\tフラグ３\t数字１\t数字2\t日付１\t日付２\t登録日")
        << "every column in a fixed order by default, whatever the window shows";
}

}  // namespace
