// yorukana-cli mailbox set|show: the mailbox returned mail is read from, its password read
// from standard input and never printed.

#include "platform/Folders.h"
#include "sending/ScanAccount.h"
#include "store/Store.h"
#include "support/Cli.h"

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Runs the command line tool through RunCli and checks both what it prints and what it leaves in
// the store. SetUp creates the store if needed and deletes the account row. Set prefixes the
// options with the subcommand, and Stored loads the account directly, without going through show.
// Direct access opens the store and closes it again before the next command runs.
class MailboxAccountCliTest : public ::testing::Test {
protected:
    // Every test starts without an account: the store is shared by the whole program.
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running against a store that does not
        // exist.
        ASSERT_EQ(RunCli({u"init"_qs, u"--if-missing"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        ExecuteSql(u"delete from CommonTBL where key1 = "_qs + QString::number(kScanAccountKey));
        CloseStore();
    }

    // Opens the store anew on each call, so the result reflects what the last command wrote. The
    // account is loaded into a local before the store is closed.
    static ScanAccount Stored()
    {
        OpenStore(StoreFilePath());
        const ScanAccount account = LoadScanAccount();
        CloseStore();
        return account;
    }

    static QStringList Set(const QStringList& options) { return QStringList{u"mailbox"_qs, u"set"_qs} + options; }
};

const QString kMailboxSecret = u"pw-7Qx!"_qs;

TEST_F(MailboxAccountCliTest, SetThenShowWithoutThePassword)
{
    // Showing an unset account is no error: the notice goes to standard error, and the table is
    // still printed with exit code 0.
    const CliResult none = RunCli({u"mailbox"_qs, u"show"_qs});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.err.contains(u"設定されていません"_qs)) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(u"\nパスワード\t(なし)\n"_qs)) << none.out.toStdString();

    // The password is the line on standard input. Its newline is a terminator and must not end up
    // in the stored value.
    const CliResult set = RunCli(Set({u"--server"_qs, u"pop.example.jp"_qs, u"--port"_qs, u"995"_qs, u"--ssl"_qs,
                                      u"on"_qs, u"--user"_qs, u"bounce"_qs, u"--bounce-limit"_qs, u"2"_qs}),
                                 kMailboxSecret.toUtf8() + "\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    ScanAccount stored = Stored();
    EXPECT_EQ(stored.server, u"pop.example.jp"_qs);
    EXPECT_EQ(stored.port, 995);
    EXPECT_TRUE(stored.secure);
    EXPECT_EQ(stored.user, u"bounce"_qs);
    EXPECT_EQ(stored.password, kMailboxSecret);
    EXPECT_EQ(stored.bounceLimit, 2);

    const CliResult show = RunCli({u"mailbox"_qs, u"show"_qs});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.err, QString());
    EXPECT_EQ(show.out, u"項目\t値\n受信サーバー (POP3)\tpop.example.jp\nポート\t995\nSSL\ton\nユーザー名\tbounce\n"
                        u"パスワード\t(設定済み)\n配信停止にする返送の回数\t2\n"_qs);
    const CliResult csv = RunCli({u"mailbox"_qs, u"show"_qs, u"--format"_qs, u"csv"_qs});
    EXPECT_TRUE(csv.out.contains(u"パスワード,(設定済み)\r\n"_qs)) << csv.out.toStdString();
    // Both streams of all three commands are searched, as an error or confirmation text could leak
    // the password as easily as the table.
    for (const CliResult& r : {set, show, csv})
        EXPECT_FALSE(r.out.contains(kMailboxSecret) || r.err.contains(kMailboxSecret));

    // A change without --user keeps the stored password and reads none.
    const CliResult limit = RunCli(Set({u"--bounce-limit"_qs, u"4"_qs}));
    ASSERT_EQ(limit.exitCode, 0) << limit.err.toStdString();
    stored = Stored();
    EXPECT_EQ(stored.password, kMailboxSecret);
    EXPECT_EQ(stored.bounceLimit, 4);
    // Options left out keep their stored values; only the limit changed from 2 to 4.
    EXPECT_EQ(stored.server, u"pop.example.jp"_qs);

    // Turning POP before SMTP off clears its own POP row, never this one.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--no-pop"_qs}).exitCode, 0);
    EXPECT_EQ(Stored().password, kMailboxSecret);
}

TEST_F(MailboxAccountCliTest, RefusalsChangeNothingAndNeverShowThePassword)
{
    struct Case {
        const char* name;
        QStringList options;
        QByteArray input;
        int exitCode;
        QString message;
    };
    // Exit code 2 marks an option value outside its range, 1 an account that is incomplete or has
    // a bad password. The code 2 cases also lack a user name, so option values must be checked
    // first. No input at all and an empty line are told apart by their messages.
    const Case cases[] = {
        {"no server", {u"--user"_qs, u"u"_qs}, "p\n", 1, u"受信サーバーを入力してください"_qs},
        {"no user", {u"--server"_qs, u"pop.example.jp"_qs}, {}, 1, u"ユーザー名を入力してください"_qs},
        {"no password given", {u"--server"_qs, u"h"_qs, u"--user"_qs, u"u"_qs}, {}, 1, u"パスワードが標準入力にありません"_qs},
        {"empty password", {u"--server"_qs, u"h"_qs, u"--user"_qs, u"u"_qs}, "\n", 1, u"パスワードを入力してください"_qs},
        {"control character", {u"--server"_qs, u"h"_qs, u"--user"_qs, u"u"_qs}, "Tab\tpw-7Qx!\n", 1, u"制御文字"_qs},
        {"port 0", {u"--server"_qs, u"h"_qs, u"--port"_qs, u"0"_qs}, {}, 2, u"--port は 1 から 65535"_qs},
        {"port text", {u"--server"_qs, u"h"_qs, u"--port"_qs, u"pop3"_qs}, {}, 2, u"--port は 1 から 65535"_qs},
        {"limit 0", {u"--server"_qs, u"h"_qs, u"--bounce-limit"_qs, u"0"_qs}, {}, 2, u"--bounce-limit は 1 から 99"_qs},
        {"limit 100", {u"--server"_qs, u"h"_qs, u"--bounce-limit"_qs, u"100"_qs}, {}, 2, u"--bounce-limit は 1 から 99"_qs},
        {"ssl maybe", {u"--server"_qs, u"h"_qs, u"--ssl"_qs, u"maybe"_qs}, {}, 2, u"--ssl"_qs},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(Set(c.options), c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
        // The control character case has this text in its input, so a message quoting the rejected
        // password would be caught.
        EXPECT_FALSE(r.err.contains(u"pw-7Qx"_qs) || r.out.contains(u"pw-7Qx"_qs)) << c.name;
        // SetUp ran once for the whole loop, so the account must stay unconfigured after each
        // refusal; a partial write would show here.
        EXPECT_FALSE(Stored().configured()) << c.name;
    }
}

}  // namespace
