// The history and condition commands of yorukana-cli over a store with recorded issues.

#include "platform/Cp932.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/IssueRows.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Drives the command-line program against a temporary store and checks its output, messages and
// exit codes. SetUp creates the store through the program itself, then opens it in the test
// process to add two past issues directly, since the tests need fixed dates and recipients. Run
// puts the data directory before the arguments, and Ok adds the demand for exit code 0. The store
// is closed again before the program is started on it. Each test gets its own fixture and
// directory, so deletions in one do not reach another.
class HistoryCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion, because nothing below can work without a store; googletest then skips
        // the test body.
        ASSERT_EQ(Run({u"init"_qs}).exitCode, 0);
        Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊テスト"_qs, u"--owner"_qs, u"発行者"_qs, u"--address"_qs,
            u"pub@example.jp"_qs});
        Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--name"_qs,
            u"山田, \"太郎\""_qs});
        Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"b@example.jp"_qs});
        OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
        // Issue 1 goes to members 1 and 2, issue 2 to member 2 alone, which gives the counts 2 and
        // 1 in the lists below. The line breaks in the condition and the comma and quotes in the
        // texts are there to strain the table formats.
        first = test::AddIssue({1, u"2004/04/05 09:00:00"_qs, u"四月号"_qs, u"It's \"here\"\r\n"_qs,
                                u"フラグ１ = ON \r\n AND  \r\n数字１ >= 0"_qs, {1, 2}});
        second = test::AddIssue({1, u"2004/05/05 09:00:00"_qs, u"五月号, 特集"_qs, u"body"_qs, u"無条件"_qs, {2}});
        CloseStore();
    }
    test::CliResult Run(QStringList arguments, const QByteArray& input = {})
    {
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + arguments, input);
    }
    QString Ok(const QStringList& arguments)
    {
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. On
        // failure the output is still returned, so the caller's comparison reports as well.
        const test::CliResult r = Run(arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }
    QTemporaryDir dir;
    int first = 0, second = 0;
};

TEST_F(HistoryCliTest, ListShowRecipients)
{
    // The newest issue comes first. In the condition each CRLF becomes one space, so a record
    // stays on one line: ON, space, CRLF, space turns into ON and three spaces. The tab-separated
    // form leaves commas and quotes as they are.
    EXPECT_EQ(Ok({u"history"_qs, u"list"_qs, u"--magazine"_qs, u"週刊テスト"_qs}),
              u"発行番号\t件名\t発行日\t発行数\t条件\n"
              u"2\t五月号, 特集\t2004/05/05 09:00:00\t1\t無条件\n"
              u"1\t四月号\t2004/04/05 09:00:00\t2\tフラグ１ = ON   AND   数字１ >= 0\n"_qs);
    // CSV ends its rows in CRLF and quotes a field that holds a comma, here the subject of issue
    // 2.
    EXPECT_EQ(Ok({u"history"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--format"_qs, u"csv"_qs}),
              u"発行番号,件名,発行日,発行数,条件\r\n"
              u"2,\"五月号, 特集\",2004/05/05 09:00:00,1,無条件\r\n"
              u"1,四月号,2004/04/05 09:00:00,2,フラグ１ = ON   AND   数字１ >= 0\r\n"_qs);
    EXPECT_EQ(Ok({u"history"_qs, u"show"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs, u"1"_qs}),
              u"件名: 四月号\n\nIt's \"here\"\r\n"_qs);
    // Run instead of Ok, because the date and subject are expected on standard error, which leaves
    // standard output as a plain table for piping.
    const test::CliResult recipients =
        Run({u"history"_qs, u"recipients"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs, u"1"_qs});
    EXPECT_EQ(recipients.out, u"UserName\tUserAdrs\n山田, \"太郎\"\ta@example.jp\n\tb@example.jp\n"_qs);
    EXPECT_TRUE(recipients.err.contains(u"送信日時: 2004/04/05 09:00:00"_qs)) << recipients.err.toStdString();
    EXPECT_TRUE(recipients.err.contains(u"件名: 四月号"_qs)) << recipients.err.toStdString();
    EXPECT_EQ(Ok({u"history"_qs, u"recipients"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs, u"1"_qs, u"--format"_qs,
                  u"csv"_qs}),
              u"UserName,UserAdrs\r\n\"山田, \"\"太郎\"\"\",a@example.jp\r\n,b@example.jp\r\n"_qs);

    // Exit code 1 is for a well-formed request that finds nothing, 2 for a wrong option value.
    const test::CliResult missing = Run({u"history"_qs, u"show"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs, u"9"_qs});
    EXPECT_EQ(missing.exitCode, 1);
    const test::CliResult wrong = Run({u"history"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--format"_qs, u"xml"_qs});
    EXPECT_EQ(wrong.exitCode, 2);
}

// The recipients of an issue by what became of them, as a table for scripts; a row of a
// member gone since is not listed.
TEST_F(HistoryCliTest, RecipientsByState)
{
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"c@example.jp"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"d@example.jp"_qs});
    OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
    // Member 9 was never added, so its recipient row has no member behind it. The update below
    // gives it state 0, which would make it untried, yet that list must show member 4 alone.
    const int issue = test::AddIssue({1, u"2004/06/05 09:00:00"_qs, u"六月号"_qs, u"body"_qs, u"無条件"_qs, {1, 2, 3, 4, 9}});
    // a accepted, b refused, c handed over when the send died (unknown), d untried, 9 gone.
    ExecuteSql(u"update MagHist set SendComplete = case MagUser when 1 then 2 when 2 then 3 when 3 then 5 else 0 end"_qs);
    // The update has no where clause and so also changes the rows of the two issues from SetUp.
    // The expected tables hold because the command names this issue's number.
    CloseStore();
    // Ends with the option name, so whatever is appended first becomes the state.
    const QStringList command = {u"history"_qs, u"recipients"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs,
                                 QString::number(issue), u"--state"_qs};
    const struct {
        const char16_t* state;
        const char16_t* tsv;
    } cases[] = {
        {u"accepted", u"UserIdx\tUserName\tUserAdrs\n1\t山田, \"太郎\"\ta@example.jp\n"},
        {u"refused", u"UserIdx\tUserName\tUserAdrs\n2\t\tb@example.jp\n"},
        {u"unknown", u"UserIdx\tUserName\tUserAdrs\n3\t\tc@example.jp\n"},
        {u"untried", u"UserIdx\tUserName\tUserAdrs\n4\t\td@example.jp\n"},
        {u"failed", u"UserIdx\tUserName\tUserAdrs\n"},
    };
    // No row was given the failed state: an empty result is still a success and prints the header
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(Ok(command + QStringList{QString::fromUtf16(c.state)}), QString::fromUtf16(c.tsv))
            << QString::fromUtf16(c.state).toStdString();
    EXPECT_EQ(Ok(command + QStringList{u"accepted"_qs, u"--format"_qs, u"csv"_qs}),
              u"UserIdx,UserName,UserAdrs\r\n1,\"山田, \"\"太郎\"\"\",a@example.jp\r\n"_qs);
    EXPECT_EQ(Run(command + QStringList{u"sent"_qs}).exitCode, 2);
}

TEST_F(HistoryCliTest, DeleteUpToAsksFirst)
{
    const QStringList command = {u"history"_qs, u"delete-upto"_qs, u"--magazine"_qs, u"1"_qs, u"--date"_qs, u"20040505"_qs};
    // With no input the question meets end of file, which must count as a refusal: exit code 1 and
    // the issues still listed.
    const test::CliResult no = Run(command);
    EXPECT_EQ(no.exitCode, 1);
    EXPECT_TRUE(no.err.contains(u"2004/05/05以前の履歴データを削除します。よろしいですか？")) << no.err.toStdString();
    EXPECT_TRUE(Ok({u"history"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs}).contains(u"五月号"));

    // The date is inclusive: the issue of 2004/05/05 09:00:00 goes too. The 3 recipients are two
    // rows of issue 1 and one of issue 2.
    const test::CliResult yes = Run(command, "y\n");
    EXPECT_EQ(yes.exitCode, 0) << yes.err.toStdString();
    EXPECT_EQ(yes.out, u"発行 2 件と送信先 3 件を削除しました。\n"_qs);
    EXPECT_EQ(Ok({u"history"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs}), u"発行番号\t件名\t発行日\t発行数\t条件\n"_qs);
}

TEST_F(HistoryCliTest, ConditionCheck)
{
    struct Case {
        QByteArray file;
        int exitCode;
        QString out, errPart;
        const char* fault;
    };
    // On success the program prints the translated SQL and a line feed of its own, hence CRLF and
    // then LF at the end. The month-and-day form becomes mid(...,5,4), which takes 0405 from
    // 20040405.
    const Case cases[] = {
        {ToCp932(u"フラグ１ = ON \r\n AND  \r\n日付１(月日) >= '0405' \r\n"), 0,
         u"U.Flg1 = 1 \r\n AND  \r\nmid(U.UserDate1,5,4) >= '0405' \r\n\n"_qs, {}, "a CP932 file"},
        {ToCp932(u"フラグ１ = ON and 数字１ = U.Missing"), 1, {}, u"条件式が間違っています。\r\n理由: その名前の項目がありません (no such column: U.Missing)"_qs,
         "the store's message after the head"},
        {QByteArray("1=1) or (1=1"), 1, {}, u"条件式が間違っています。"_qs, "breaking out"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(u"c.whr"_qs);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        // Closing flushes the text before the program reads the file; the same path is written
        // anew for each case.
        f.close();
        const test::CliResult r = Run({u"condition"_qs, u"check"_qs, path, u"--magazine"_qs, u"1"_qs});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.fault << ": " << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(r.out, c.out) << c.fault;
        } else {
            EXPECT_TRUE(r.err.contains(c.errPart)) << c.fault << ": " << r.err.toStdString();
        }
    }
    // Leaving out the file name is a usage error, 2; naming a file that does not exist is a
    // failure of the work, 1.
    EXPECT_EQ(Run({u"condition"_qs, u"check"_qs, u"--magazine"_qs, u"1"_qs}).exitCode, 2);
    EXPECT_EQ(Run({u"condition"_qs, u"check"_qs, dir.filePath(u"none.whr"_qs), u"--magazine"_qs, u"1"_qs}).exitCode, 1);
}

}  // namespace
