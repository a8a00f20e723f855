// yorukana-cli server show|set|test against real servers, with passwords sealed (no
// session bus) and, in a private D-Bus session, in a real gnome-keyring-daemon.

#include "mainwindow/Magazines.h"
#include "platform/Folders.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/DnsServer.h"
#include "support/MailServers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// The tests drive the command line program and look at its output, its exit code, the store and
// what the servers received. A test that opens the store itself closes it again before the next
// run of the program.
class ServerCliTest : public ::testing::Test {
protected:
    // Once for the suite, before the first TLS connection is made.
    static void SetUpTestSuite() { TrustTestCa(); }
    // Every test starts without server settings: the store is shared by the whole program.
    void SetUp() override
    {
        // Has to succeed whether or not the store is already there, as it runs before each test. A
        // failure here is fatal, and gtest then skips the test body.
        ASSERT_EQ(RunCli({u"init"_qs, u"--if-missing"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        // Removing the rows, rather than writing values into them, lets the tests see the defaults
        // of a store that never had them: UTF-8 on, 1 connection, port 587. Magazines are not
        // touched, so a test that adds some has to delete them.
        ExecuteSql(u"delete from CommonTBL where key1 in (100, "_qs + QString::number(kMailCharsetKey) + u", "
                   + QString::number(kConnectionsKey) + u")");
        CloseStore();
    }

    // The password column as it is stored, sealed or as a keyring marker, and a null string when
    // there is no row. Opens and closes the store itself, so it must not be called while the store
    // is open.
    static QString StoredSmtpPassword()
    {
        OpenStore(StoreFilePath());
        // The lambda ends the query before the store is closed below.
        const QString value = [] {
            Query q;
            q.add(u"select str3 from CommonTBL where key1 = 100 and key2 = 1"_qs);
            q.open();
            return q.eof() ? QString() : q.text(0);
        }();
        CloseStore();
        return value;
    }
};

TEST_F(ServerCliTest, SetShowAndTestThroughStartTlsAndLogin)
{
    // The server picks its port, which the settings then take from server.port().
    SmtpTestServer server({.tls = SmtpServerOptions::Tls::StartTls, .user = u"alice"_qs, .password = u"pw-9f3k"_qs});
    // The password goes in as a line on standard input; as an argument it is refused, see
    // FailuresAndWrongUse.
    const CliResult set = RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"localhost"_qs, u"--port"_qs,
                                  QString::number(server.port()), u"--auth"_qs, u"on"_qs, u"--ssl"_qs, u"on"_qs,
                                  u"--user"_qs, u"alice"_qs},
                                 "pw-9f3k\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(set.err.contains(u"暗号化して保存"_qs)) << set.err.toStdString();
    // The prefix names the way of keeping: sealed:1: here, keyring:1: when a keyring is there.
    EXPECT_TRUE(StoredSmtpPassword().startsWith(u"sealed:1:"_qs));

    const CliResult show = RunCli({u"server"_qs, u"show"_qs});
    EXPECT_EQ(show.exitCode, 0);
    // The newline in front and the one behind tie the match to a whole line, so a longer value or
    // another caption ending in the same words does not pass.
    EXPECT_TRUE(show.out.contains(u"\nSMTPサーバ\tlocalhost\n"_qs));
    // Tells that a password is set without showing it.
    EXPECT_TRUE(show.out.contains(u"\nパスワード\t(設定済み)\n"_qs));
    EXPECT_FALSE(show.out.contains(u"pw-9f3k"_qs));

    const CliResult test = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    EXPECT_EQ(test.exitCode, 0) << test.err.toStdString();
    EXPECT_TRUE(test.out.contains(u"STARTTLS"_qs));
    EXPECT_TRUE(test.out.contains(u"メールを送信しました。確認してください"_qs));
    // No DNS server answers here: the domain check is a note, and the send stands.
    EXPECT_TRUE(test.out.contains(u"example.com の SPF と DMARC は確認できませんでした"_qs)) << test.out.toStdString();
    // AUTH sends the password in Base64, so a printed protocol dialogue would give it away in that
    // form too.
    for (const QString& secret : {u"pw-9f3k"_qs, u"alice"_qs, QString::fromLatin1(QByteArray("pw-9f3k").toBase64())})
        EXPECT_FALSE(test.out.contains(secret) || test.err.contains(secret)) << secret.toStdString();
    // Exactly one message, and fatal because the next line indexes it.
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].to, QStringList{u"reader@example.com"_qs});
}

TEST_F(ServerCliTest, FailuresAndWrongUse)
{
    // Offers no STARTTLS, while the settings below demand encryption. Saving them succeeds all the
    // same, because set does not connect to the server; the mismatch shows only in the test send.
    SmtpTestServer noTls({.user = u"alice"_qs, .password = u"pw"_qs});
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"localhost"_qs, u"--port"_qs,
                      QString::number(noTls.port()), u"--auth"_qs, u"on"_qs, u"--ssl"_qs, u"on"_qs, u"--user"_qs,
                      u"alice"_qs},
                     "pw\n")
                  .exitCode,
              0);
    const CliResult refused = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"送信テストに失敗しました"_qs) && refused.err.contains(u"STARTTLS"_qs))
        << refused.err.toStdString();
    // The send has to stop before the login: without encryption the password would cross the
    // network readable.
    EXPECT_FALSE(noTls.commands().contains(u"AUTH"_qs));

    // Exit code 2 stands for a command that is wrong in itself: a value out of range, an unknown
    // word, a missing argument. Exit code 1 stands for one that is well formed but cannot be
    // carried out.
    const struct {
        QStringList arguments;
        // Empty in all the cases, which is what makes the one with --user fail: it finds no
        // password to read.
        QByteArray input;
        int exitCode;
    } cases[] = {
        {{u"server"_qs, u"set"_qs, u"--port"_qs, u"65536"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--port"_qs, u"0"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--auth"_qs, u"maybe"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--connections"_qs, u"0"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--connections"_qs, u"9"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--connections"_qs, u"two"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--connections"_qs}, {}, 2},
        {{u"server"_qs, u"set"_qs, u"--password"_qs, u"x"_qs}, {}, 2},  // never from arguments
        {{u"server"_qs, u"set"_qs, u"--user"_qs, u"bob"_qs}, {}, 1},    // no password on standard input
        {{u"server"_qs, u"set"_qs, u"--pop"_qs, u"localhost"_qs}, {}, 1},  // POP user missing
        {{u"server"_qs, u"frobnicate"_qs}, {}, 2},
        {{u"server"_qs, u"test"_qs}, {}, 2},
    };
    // The settings saved above are still in the store, so "server test" without an address fails
    // for the missing address and not for missing settings.
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
}

TEST_F(ServerCliTest, PopBeforeSmtpThenTheTestSend)
{
    // Accepts alice with the password secret, as the two halves of this test show.
    Pop3TestServer pop;
    SmtpTestServer smtp;
    // Used for both halves, so that only the password on standard input differs. With --auth off
    // that line is the POP password.
    const QStringList set{u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                          QString::number(smtp.port()), u"--auth"_qs, u"off"_qs, u"--pop"_qs, u"127.0.0.1"_qs,
                          u"--pop-port"_qs, QString::number(pop.port()), u"--pop-user"_qs, u"alice"_qs};
    // A wrong password is saved without complaint, as set does not try the login.
    ASSERT_EQ(RunCli(set, "wrong\n").exitCode, 0);
    const CliResult failed = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.startsWith(u"POPサーバの接続に失敗しました "_qs)) << failed.err.toStdString();
    // POP comes first, and its failure ends the test before a single SMTP command is sent.
    EXPECT_TRUE(smtp.commands().isEmpty());

    // Saving again replaces the stored POP password.
    ASSERT_EQ(RunCli(set, "secret\n").exitCode, 0);
    const CliResult ok = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // The total of both halves, so it also confirms that the failed one delivered nothing.
    EXPECT_EQ(smtp.received().size(), 1);

    // Switching POP off asks for no password: nothing is given on standard input here.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--no-pop"_qs}).exitCode, 0);
    EXPECT_TRUE(RunCli({u"server"_qs, u"show"_qs}).out.contains(u"\nPOP before SMTP\toff\n"_qs));
}

// After the test send, the From domain's SPF and DMARC, asked of a real DNS server: a
// free mail domain with p=reject through a foreign server is explained after the result,
// sent or refused, and never changes the exit code's meaning.
TEST_F(ServerCliTest, TheTestSendExplainsAFromDomainThatWillNotAlign)
{
    const DnsTestServer dns(FreeMailAndRelaxedDomains());
    // Declared after the DNS server, so it is destroyed first and the setting never outlasts the
    // server it points to.
    const NameserverInUse using_(dns);
    // Refuses a single recipient, so that one server can play both the successful and the refused
    // send.
    SmtpTestServer smtp({.refuse = {u"refused@freemail.test"_qs}});
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                      QString::number(smtp.port()), u"--auth"_qs, u"off"_qs})
                  .exitCode,
              0);

    // The address given is the recipient, and its domain is also the From domain that gets
    // checked.
    const CliResult sent = RunCli({u"server"_qs, u"test"_qs, u"hanako@freemail.test"_qs});
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(smtp.received().size(), 1) << "the check never blocks";
    const qsizetype result = sent.out.indexOf(u"メールを送信しました。確認してください"_qs);
    const qsizetype warning = sent.out.indexOf(u"注意: "_qs);
    // indexOf gives -1 for a text that is not there. With result at 0 or more, the comparison
    // below also proves that the warning was found.
    ASSERT_GE(result, 0) << sent.out.toStdString();
    EXPECT_GT(warning, result) << sent.out.toStdString();
    // The warning names the policy and the SMTP server as it stands in the settings.
    EXPECT_TRUE(sent.out.contains(u"DMARC p=reject"_qs) && sent.out.contains(u"127.0.0.1"_qs)) << sent.out.toStdString();

    const CliResult refused = RunCli({u"server"_qs, u"test"_qs, u"refused@freemail.test"_qs});
    EXPECT_EQ(refused.exitCode, 1);
    // The failure has to come first; the explanation follows it on the same error stream.
    EXPECT_TRUE(refused.err.startsWith(u"送信テストに失敗しました "_qs)) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(u"注意: "_qs)) << refused.err.toStdString();

    const CliResult relaxed = RunCli({u"server"_qs, u"test"_qs, u"info@relaxed.test"_qs});
    EXPECT_EQ(relaxed.exitCode, 0) << relaxed.err.toStdString();
    EXPECT_TRUE(relaxed.out.contains(u"見つかりませんでした"_qs)) << relaxed.out.toStdString();
    // A domain that asks nothing of receivers gets the sentence that nothing was found, and no
    // line marked as a warning.
    EXPECT_FALSE(relaxed.out.contains(u"注意: "_qs)) << relaxed.out.toStdString();
}

// The UTF-8 choice is each magazine's; --utf8 still sets it, for every magazine and as the
// default of those added later, and show prints that default: on in a store that never had
// it, kept while other settings change.
TEST_F(ServerCliTest, TheUtf8ChoiceIsSetForEveryMagazineAndShown)
{
    // The caption comes from the program's own function, so a change of its wording does not break
    // the test.
    const QString line = u"\n"_qs + Utf8ChoiceCaption() + u"（新しいマガジンの既定）\t"_qs;
    // Runs the program anew on each call, so it shows what was stored and not what a running
    // program remembers.
    auto shown = [] { return RunCli({u"server"_qs, u"show"_qs}).out; };
    // Every magazine's choice, and whether all have it as given.
    auto everyMagazine = [](bool on) {
        OpenStore(StoreFilePath());
        bool all = true;
        // A magazine must have a choice of its own; one that merely falls back on the default
        // would not count. With no magazines the result is true, which is why one is added before
        // the first call.
        for (const MagazineListRow& row : ReadMagazineList())
            all = all && HasOwnUtf8Choice(row.magIdx) && ReadUtf8WhenNeeded(row.magIdx) == on;
        CloseStore();
        return all;
    };
    // SetUp has removed the stored choice, so this is the built-in default.
    EXPECT_TRUE(shown().contains(line + u"on\n")) << shown().toStdString();
    ASSERT_EQ(RunCli({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"文字コード通信"_qs, u"--owner"_qs, u"発行者"_qs,
                      u"--address"_qs, u"owner@example.jp"_qs})
                  .exitCode,
              0);
    // Given together with another setting, to show that both are taken in one command.
    const CliResult off = RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--utf8"_qs, u"off"_qs});
    ASSERT_EQ(off.exitCode, 0) << off.err.toStdString();
    EXPECT_TRUE(off.out.contains(u"これから追加するマガジンの「"_qs + Utf8ChoiceCaption() + u"」を off にしました"_qs))
        << off.out.toStdString();
    EXPECT_TRUE(everyMagazine(false));
    EXPECT_TRUE(shown().contains(line + u"off\n")) << shown().toStdString();
    // Changes a setting without naming --utf8, which must not put the default back to on.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--port"_qs, u"25"_qs}).exitCode, 0);
    EXPECT_TRUE(shown().contains(line + u"off\n")) << "kept when not given";
    // A magazine added now starts with the default, unless told otherwise.
    ASSERT_EQ(RunCli({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"文字コード通信2"_qs, u"--owner"_qs, u"発行者"_qs,
                      u"--address"_qs, u"owner@example.jp"_qs})
                  .exitCode,
              0);
    // Now covers two magazines: the one switched off by set and the one added later, which took
    // the default off.
    EXPECT_TRUE(everyMagazine(false));
    EXPECT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--utf8"_qs, u"yes"_qs}).exitCode, 2);
    // Turns both magazines and the default back on, after the wrong value above was refused.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--utf8"_qs, u"on"_qs}).exitCode, 0);
    EXPECT_TRUE(shown().contains(line + u"on\n"));
    EXPECT_TRUE(everyMagazine(true));
    // SetUp does not remove magazines, and the store is shared with the tests that follow.
    for (const QString& name : {u"文字コード通信"_qs, u"文字コード通信2"_qs})
        ASSERT_EQ(RunCli({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, name, u"--yes"_qs}).exitCode, 0);
}

TEST_F(ServerCliTest, TheConnectionsAreShownSetAndKept)
{
    const QString line = u"\n同時接続数\t"_qs;
    auto shown = [] { return RunCli({u"server"_qs, u"show"_qs}).out; };
    // The default of a store without the row, which SetUp has just deleted.
    EXPECT_TRUE(shown().contains(line + u"1\n")) << shown().toStdString();
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--connections"_qs, u"4"_qs}).exitCode,
              0);
    EXPECT_TRUE(shown().contains(line + u"4\n")) << shown().toStdString();
    // Names only the port, so the 4 has to survive a save that does not mention it.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--port"_qs, u"25"_qs}).exitCode, 0);
    EXPECT_TRUE(shown().contains(line + u"4\n")) << "kept when not given";
    // 9 is above the limit. The command is refused as a whole, and the 4 stays.
    EXPECT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--connections"_qs, u"9"_qs}).exitCode, 2);
    EXPECT_TRUE(shown().contains(line + u"4\n")) << "a wrong value changes nothing";
}

// A store without a port never gets port 0: the usual port is taken and said.
TEST_F(ServerCliTest, APortIsAlwaysStored)
{
    // SetUp has removed the row, so there is no earlier port to keep and none is given.
    const CliResult first = RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(u"587 (サブミッションポート) を使います"_qs)) << first.out.toStdString();
    EXPECT_TRUE(RunCli({u"server"_qs, u"show"_qs}).out.contains(u"\nポート\t587\n"_qs));

    // Once stored, the port stays without a word; a port given is taken as it is.
    const CliResult again = RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"other.example.jp"_qs});
    // The port is announced only when the program had to choose it.
    EXPECT_FALSE(again.out.contains(u"587"_qs)) << again.out.toStdString();
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--port"_qs, u"25"_qs}).exitCode, 0);
    EXPECT_TRUE(RunCli({u"server"_qs, u"show"_qs}).out.contains(u"\nポート\t25\n"_qs));

    // POP before SMTP switched on without a POP port, and a store that holds port 0 from
    // before.
    OpenStore(StoreFilePath());
    // Written with SQL because the program itself refuses --port 0. int1 holds the SMTP port.
    ExecuteSql(u"update CommonTBL set int1 = 0 where key1 = 100"_qs);
    CloseStore();
    // Names neither port, so both have to be filled in: the SMTP port because it is 0, the POP
    // port because none was given.
    const CliResult pop = RunCli(
        {u"server"_qs, u"set"_qs, u"--pop"_qs, u"pop.example.jp"_qs, u"--pop-user"_qs, u"alice"_qs}, "pw\n");
    ASSERT_EQ(pop.exitCode, 0) << pop.err.toStdString();
    EXPECT_TRUE(pop.out.contains(u"587"_qs) && pop.out.contains(u"110 を使います"_qs)) << pop.out.toStdString();
    const QString shown = RunCli({u"server"_qs, u"show"_qs}).out;
    // The announced ports must also have been saved, not just used for the message.
    EXPECT_TRUE(shown.contains(u"\nポート\t587\n"_qs) && shown.contains(u"\nPOPポート\t110\n"_qs)) << shown.toStdString();
}

// A tab in a password: AUTH carries it, POP's PASS would not; the refusal never shows it.
TEST_F(ServerCliTest, PasswordCharactersPerServer)
{
    // The tab is part of the password the server expects, so the login works only if it comes
    // through unchanged.
    SmtpTestServer server({.user = u"alice"_qs, .password = u"Tab\tPass-XYZ"_qs});
    const CliResult smtp =
        RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"localhost"_qs, u"--port"_qs, QString::number(server.port()),
                u"--auth"_qs, u"on"_qs, u"--ssl"_qs, u"off"_qs, u"--user"_qs, u"alice"_qs},
               "Tab\tPass-XYZ\n");
    ASSERT_EQ(smtp.exitCode, 0) << smtp.err.toStdString();
    const CliResult test = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    // Shows that the tab survived standard input, the store and AUTH.
    EXPECT_EQ(test.exitCode, 0) << test.err.toStdString();
    EXPECT_EQ(server.received().size(), 1);

    // No POP server is running for this: the refusal comes from looking at the password when
    // saving, before any connection.
    const CliResult pop = RunCli(
        {u"server"_qs, u"set"_qs, u"--pop"_qs, u"127.0.0.1"_qs, u"--pop-port"_qs, u"110"_qs, u"--pop-user"_qs, u"alice"_qs},
        "Tab\tPass-XYZ\n");
    EXPECT_EQ(pop.exitCode, 1);
    EXPECT_TRUE(pop.err.contains(u"POPのパスワードに改行やタブなどの制御文字は使えません"_qs)) << pop.err.toStdString();
    // Searches for the tail of the password only, so that a message quoting just a part of it is
    // noticed too.
    for (const CliResult* r : {&smtp, &test, &pop})
        EXPECT_FALSE(r->out.contains(u"XYZ"_qs) || r->err.contains(u"XYZ"_qs)) << r->out.toStdString()
                                                                                << r->err.toStdString();
    // The host and user of the refused command must not remain as a half-saved POP setting.
    EXPECT_TRUE(RunCli({u"server"_qs, u"show"_qs}).out.contains(u"\nPOP before SMTP\toff\n"_qs)) << "nothing saved";
}

// The desktop's path: the password goes to a real gnome-keyring-daemon in a private
// D-Bus session, the store keeps only a marker, and the test send reads it back.
TEST_F(ServerCliTest, KeyringKeepsThePassword)
{
    // These tools belong to the system and not to the build, so their absence skips the test
    // instead of failing it.
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
        if (!QFile::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    SmtpTestServer server({.tls = SmtpServerOptions::Tls::StartTls, .user = u"alice"_qs, .password = u"kr-pw-51"_qs});
    QTemporaryDir dir;
    QFile script(dir.path() + u"/run.sh");
    script.open(QIODevice::WriteOnly);
    // The keyring must be unlocked before the program saves into it; if it cannot start, exit code
    // 77 reports that. grep -c prints the number of matching lines but fails when it is 0, and "||
    // true" keeps that from ending the script under set -e.
    script.write(R"sh(set -e
printf 'unlock' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
printf 'kr-pw-51\n' | "$CLI" server set --smtp localhost --port "$PORT" --auth on --ssl on --user alice
"$CLI" server test reader@example.com
echo "KEYRING: $(secret-tool search --all server yorukana 2>&1 | grep -c kr-pw-51 || true)"
)sh");
    // Closing writes out the buffered text, so the shell finds the whole script.
    script.close();
    QProcess p;
    // Adds to the test's own environment instead of replacing it, so the program started by the
    // script finds the same store and the shell its PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"CLI"_qs, QStringLiteral(YORUKANA_CLI_PATH));
    env.insert(u"PORT"_qs, QString::number(server.port()));
    p.setProcessEnvironment(env);
    // The private bus lives as long as the script, and dbus-run-session passes on the script's
    // exit code. Started through /bin/sh, the file needs no execute permission.
    p.start(u"/usr/bin/dbus-run-session"_qs, {u"--"_qs, u"/bin/sh"_qs, script.fileName()});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Has to come before the check for 0, which would report a keyring that cannot start as a
    // failure.
    if (p.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << err.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    // The user is told on the error stream where the password went.
    EXPECT_TRUE(err.contains(u"デスクトップのキーリング"_qs)) << err.toStdString();
    EXPECT_TRUE(out.contains(u"メールを送信しました。確認してください"_qs));
    // One matching line: the password is in the keyring, and only once.
    EXPECT_TRUE(out.contains(u"KEYRING: 1"_qs)) << out.toStdString();
    // Read after the session and its keyring have ended, which is enough because only the marker
    // in the store is looked at.
    const QString stored = StoredSmtpPassword();
    EXPECT_TRUE(stored.startsWith(u"keyring:1:smtp-"_qs)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(u"kr-pw-51"_qs));
    EXPECT_EQ(server.received().size(), 1);
}

}  // namespace

namespace {

// A save that fails (here a trigger refuses the update of the settings rows) leaves the
// row pointing to its keyring entry, which is still there; the entry written for the
// failed save is gone again. A save that succeeds removes the old entry, after the commit.
TEST_F(ServerCliTest, AFailedSaveKeepsTheKeyringEntryTheRowPointsTo)
{
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
        if (!QFile::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    // Accepts only the old password. The test send after the failed save can therefore succeed
    // only if that password is still read from the keyring.
    SmtpTestServer server({.user = u"alice"_qs, .password = u"old-pw-41"_qs});
    QTemporaryDir dir;
    QFile script(dir.path() + u"/run.sh");
    script.open(QIODevice::WriteOnly);
    // The first save comes before the trigger, so the row exists and the second save is an update,
    // which the trigger aborts. The "if" around that save keeps set -e from ending the script when
    // it fails. The trigger is dropped before the last save, which has to go through.
    script.write(R"sh(set -e
printf 'unlock' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
count() { secret-tool search --all server yorukana 2>&1 | grep -c "$1" || true; }
sql() { /usr/bin/python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute(sys.argv[2]); c.commit()' "$DB" "$1"; }
printf 'old-pw-41\n' | "$CLI" server set --smtp localhost --port "$PORT" --auth on --user alice
sql "create trigger refuse before update on CommonTBL when new.key1 = 100 begin select raise(abort, 'refused'); end"
if printf 'new-pw-42\n' | "$CLI" server set --user alice; then echo "SAVED DESPITE THE TRIGGER"; fi
sql "drop trigger refuse"
echo "AFTER FAILURE: old $(count old-pw-41) new $(count new-pw-42)"
"$CLI" server test reader@example.com
printf 'new-pw-42\n' | "$CLI" server set --user alice
echo "AFTER SAVE: old $(count old-pw-41) new $(count new-pw-42)"
)sh");
    script.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"CLI"_qs, QStringLiteral(YORUKANA_CLI_PATH));
    env.insert(u"PORT"_qs, QString::number(server.port()));
    // The script sets and drops the trigger in the same store file that the program uses.
    env.insert(u"DB"_qs, StoreFilePath());
    p.setProcessEnvironment(env);
    p.start(u"/usr/bin/dbus-run-session"_qs, {u"--"_qs, u"/bin/sh"_qs, script.fileName()});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << err.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    // If the trigger did not stop the save, the counts below would prove nothing about a failed
    // one.
    EXPECT_FALSE(out.contains(u"SAVED DESPITE THE TRIGGER"_qs));
    // The new entry is written before the row is updated, so a failed save has to take it back:
    // old 1, new 0.
    EXPECT_TRUE(out.contains(u"AFTER FAILURE: old 1 new 0"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"メールを送信しました。確認してください"_qs)) << out.toStdString() << err.toStdString();
    // The old entry may go only once the row points to the new one. Removed any earlier, a failed
    // commit would leave the row pointing to nothing.
    EXPECT_TRUE(out.contains(u"AFTER SAVE: old 0 new 1"_qs)) << out.toStdString();
    // The only send is the one between the two saves; the new password is never tried on this
    // server.
    EXPECT_EQ(server.received().size(), 1);
}

}  // namespace
