// The server settings rows, the clients' options made from them, and the test send
// against real servers (aiosmtpd, Dovecot).

#include "mail/MailError.h"
#include "mail/SecretStore.h"
#include "sending/SendChannels.h"
#include "sending/SendTestMail.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Holds one CommonTBL record without its keys. The string columns stay QVariant because the tests
// must tell a database NULL from an empty string, which a QString conversion would blur.
struct Row {
    qint64 int1, int2, int3;
    QVariant str1, str2, str3;
};

// Reads one settings row under key1 100: key2 1 is the SMTP server, key2 2 the POP server. The
// column order in the select must match the member order of Row, since the result is built by
// position.
Row ReadRow(int key2)
{
    Query q;
    q.add(u"select int1, int2, int3, str1, str2, str3 from CommonTBL where key1 = 100 and key2 = "_qs
          + QString::number(key2));
    q.open();
    EXPECT_FALSE(q.eof()) << "no row " << key2;
    // EXPECT_FALSE only records the failure and goes on, and ASSERT cannot be used in a function
    // that returns a value, so this early return keeps the columns of an empty result from being
    // read.
    if (q.eof())
        return {};
    return {q.integer(0), q.integer(1), q.integer(2), q.value(3), q.value(4), q.value(5)};
}

qint64 RowCount()
{
    return SelectInteger(u"select count(*) from CommonTBL where key1 = 100"_qs);
}

// Builds settings that pass CheckServerSettings with both servers switched on. Tests change one
// field of a fresh copy, so a refusal can be traced to that field. The connection count keeps its
// default here.
ServerSettings Full()
{
    ServerSettings s;
    s.smtpServer = u"smtp.example.com"_qs;
    s.smtpPort = 587;
    s.smtpAuth = true;
    s.useSsl = true;
    s.smtpUser = u"alice"_qs;
    s.smtpPassword = u"smtp-secret"_qs;
    s.popBeforeSmtp = true;
    s.popServer = u"pop.example.com"_qs;
    s.popPort = 110;
    s.popUser = u"bob"_qs;
    s.popPassword = u"pop-secret"_qs;
    return s;
}

// Follows one store through its whole life: empty, first save, load, and a second save. The flags
// returned by each load are handed to the next save, which uses them to choose between inserting
// and updating.
TEST(ServerSettingsTest, SavedRowsAndReadingThemBack)
{
    TempStore store;
    ServerSettings loaded;
    loaded.smtpPort = 25;
    loaded.popPort = 110;
    ServerSettingsRows rows = LoadServerSettings(loaded);
    EXPECT_FALSE(rows.smtp || rows.pop);
    EXPECT_EQ(loaded.smtpPort, 25);  // ports keep their values when no row exists

    SaveServerSettings(Full(), rows);
    EXPECT_EQ(RowCount(), 2);
    const Row smtp = ReadRow(1);
    // In the SMTP row int1 is the port, int2 the authentication switch and int3 the SSL switch, so
    // Full() gives 587, 1, 1.
    EXPECT_EQ(std::tuple(smtp.int1, smtp.int2, smtp.int3), std::tuple(587, 1, 1));
    EXPECT_EQ(smtp.str1.toString(), u"smtp.example.com"_qs);
    EXPECT_EQ(smtp.str2.toString(), u"alice"_qs);
    // The prefix shows that the password was sealed before it was written; the clear text from
    // Full() would start with "smtp-secret".
    EXPECT_TRUE(smtp.str3.toString().startsWith(u"sealed:1:"_qs));
    EXPECT_TRUE(ReadRow(2).str3.toString().startsWith(u"sealed:1:"_qs));

    ServerSettings again;
    // The flags must be read anew: those from the first load are still false and would tell the
    // next save that there are no rows to update.
    rows = LoadServerSettings(again);
    EXPECT_TRUE(rows.smtp && rows.pop);
    EXPECT_EQ(again.smtpPassword, u"smtp-secret"_qs);
    EXPECT_EQ(again.popPassword, u"pop-secret"_qs);
    EXPECT_EQ(again.popUser, u"bob"_qs);
    EXPECT_TRUE(again.popBeforeSmtp && again.smtpAuth && again.useSsl);

    // Saved again unchanged: the protected values stay as they were, no new rows.
    const QString sealed = smtp.str3.toString();
    SaveServerSettings(again, rows);
    EXPECT_EQ(ReadRow(1).str3.toString(), sealed);
    EXPECT_EQ(RowCount(), 2);
}

// "同時接続数" has a row of its own, saved with the others; a store without it, or with a
// value edited by hand past the range, sends through one connection.
TEST(ServerSettingsTest, TheConnectionsAreSavedWithTheOtherSettings)
{
    TempStore store;
    EXPECT_EQ(LoadConnectionCount(), 1);
    ServerSettings s = Full();
    s.connections = 3;
    SaveServerSettings(s, {});
    // This row lies under its own key1 with key2 0, and int1 holds the count.
    EXPECT_EQ(SelectInteger(u"select int1 from CommonTBL where key1 = ? and key2 = 0"_qs, kConnectionsKey), 3);
    ServerSettings read;
    LoadServerSettings(read);
    EXPECT_EQ(read.connections, 3);
    // The accepted range is 1 to 8, so these values lie just below it, just above it and under
    // zero. The fallback is 1 in each case; a stored 9 is not cut down to 8.
    for (const int stored : {0, 9, -2}) {
        ExecuteSql(u"update CommonTBL set int1 = "_qs + QString::number(stored) + u" where key1 = "
                   + QString::number(kConnectionsKey));
        EXPECT_EQ(LoadConnectionCount(), 1) << stored;
    }
}

// Covers the update path: a POP row with real values exists, then the switch goes off. The
// settings still carry server, user and password at the second save, so it is the save that has to
// drop them.
TEST(ServerSettingsTest, PopOffDiscardsThePopServerUserAndPassword)
{
    TempStore store;
    ServerSettings s = Full();
    SaveServerSettings(s, {});
    // Plants a value that a save has no reason to write. Had the update rewritten the whole row,
    // int3 would come back as something other than 7.
    ExecuteSql(u"update CommonTBL set int3 = 7 where key1 = 100 and key2 = 2"_qs);
    s.popBeforeSmtp = false;
    // Both flags are true because the first save created both rows; this is what sends the save
    // down the update path.
    SaveServerSettings(s, {true, true});
    const Row pop = ReadRow(2);
    EXPECT_EQ(std::tuple(pop.int1, pop.int2, pop.int3), std::tuple(0, 0, 7));  // int3 untouched by an update
    // The columns must be NULL, not empty strings, so isNull() is asked instead of comparing text.
    EXPECT_TRUE(pop.str1.isNull() && pop.str2.isNull() && pop.str3.isNull());
}

// The insert counterpart of the test above. With no earlier row there is no int3 to preserve, so
// it starts at 0, and a POP row is written even though POP is off.
TEST(ServerSettingsTest, PopOffInAFreshStoreInsertsAnEmptyRow)
{
    TempStore store;
    ServerSettings s = Full();
    s.popBeforeSmtp = false;
    SaveServerSettings(s, {});
    const Row inserted = ReadRow(2);
    EXPECT_EQ(std::tuple(inserted.int1, inserted.int2, inserted.int3), std::tuple(0, 0, 0));
    EXPECT_TRUE(inserted.str1.isNull() && inserted.str2.isNull() && inserted.str3.isNull());
}

TEST(ServerSettingsTest, ClearPasswordsOfAnOlderStoreAreReadAndSealedAtTheNextSave)
{
    TempStore store;
    // The password has no "sealed:1:" prefix, which marks it as clear text, and int2 is 3 to show
    // that the switch is not compared with 1.
    ExecuteSql(u"insert into CommonTBL values (100, 1, 25, 3, 0, 'mail.example.com', 'alice', 'old-clear')"_qs);
    ExecuteSql(u"insert into CommonTBL values (100, 2, 0, 0, 0, NULL, NULL, NULL)"_qs);
    // A row with the same key1 but another key2 belongs to neither server. Its values must not end
    // up in the loaded settings.
    ExecuteSql(u"insert into CommonTBL values (100, 9, 1, 1, 1, 'x', 'y', 'z')"_qs);
    ServerSettings s;
    // Preset to a value the row does not hold. The stored 0 must replace 995, whereas a missing
    // row would leave the preset port alone.
    s.popPort = 995;
    const ServerSettingsRows rows = LoadServerSettings(s);
    EXPECT_EQ(s.smtpPassword, u"old-clear"_qs);
    EXPECT_TRUE(s.smtpAuth);  // any non-zero switch is on
    EXPECT_FALSE(s.useSsl);
    EXPECT_EQ(s.popPort, 0);
    // The save passes the check although the POP port is 0, because int2 of the POP row is 0 and
    // an unused server's port is not judged.
    SaveServerSettings(s, rows);
    EXPECT_TRUE(ReadRow(1).str3.toString().startsWith(u"sealed:1:"_qs));
    ServerSettings back;
    LoadServerSettings(back);
    EXPECT_EQ(back.smtpPassword, u"old-clear"_qs);
}

TEST(ServerSettingsTest, APasswordThatCannotBeOpenedIsReportedNotShown)
{
    TempStore store;
    // The value carries the sealed prefix, so it is not taken for clear text, but what follows
    // does not open.
    ExecuteSql(u"insert into CommonTBL values (100, 1, 25, 1, 0, 'mail.example.com', 'alice', 'sealed:1:AAAA')"_qs);
    ServerSettings s;
    QStringList problems;
    // The load does not throw. It leaves the password empty and adds one message to the optional
    // list, so the other settings stay usable and the caller decides what to show.
    LoadServerSettings(s, &problems);
    EXPECT_TRUE(s.smtpPassword.isEmpty());
    EXPECT_EQ(problems.size(), 1);
}

// An unreadable password loads as empty, so a login would go out with an empty one. Each case
// flips the two switches in the store and checks that the refusal depends on whether a broken
// password would be used.
TEST(ServerSettingsTest, APasswordThatCannotBeOpenedStopsWhatWouldLogInWithIt)
{
    TempStore store;
    // Both the address and the port in the SMTP row lead to this server, so a connection made too
    // early would leave commands in its list for the last check.
    SmtpTestServer server({.user = u"alice"_qs, .password = u"pw"_qs});
    struct Case {
        bool smtpAuth, popBeforeSmtp;
        bool refused;
        // Names what would go wrong if the case came out the other way; it is printed with a
        // failed expectation.
        const char* fault;
    };
    const Case cases[] = {
        {true, false, true, "SMTP login with an empty password"},
        {false, false, false, "a password the settings do not use"},
        {false, true, true, "POP login with an empty password"},
    };
    // Both stored passwords are sealed values that do not open.
    ExecuteSql(u"insert into CommonTBL values (100, 1, "_qs + QString::number(server.port())
               + u", 0, 0, '127.0.0.1', 'alice', 'sealed:1:AAAA')");
    ExecuteSql(u"insert into CommonTBL values (100, 2, 110, 0, 0, '127.0.0.1', 'bob', 'sealed:1:AAAA')"_qs);
    for (const Case& c : cases) {
        // int2 is the switch in both rows: authentication for key2 1, POP before SMTP for key2 2.
        // A bool turns into 0 or 1 in the SQL text.
        ExecuteSql(u"update CommonTBL set int2 = "_qs + QString::number(c.smtpAuth) + u" where key1 = 100 and key2 = 1");
        ExecuteSql(u"update CommonTBL set int2 = "_qs + QString::number(c.popBeforeSmtp)
                   + u" where key1 = 100 and key2 = 2");
        ServerSettings s;
        LoadServerSettings(s);
        EXPECT_EQ(PasswordProblem(s).isEmpty(), !c.refused) << c.fault;
        // Where no broken password is used there is no refusal to compare, and opening the channel
        // would contact the server.
        if (!c.refused)
            continue;
        EXPECT_EQ(PasswordProblem(s), u"保存されたパスワードが壊れています"_qs) << c.fault;
        // The worker's connection refuses with it too, should the key go after the check.
        QString failure;
        try {
            // No settings are passed in, so the refusal has to come from what the store holds.
            // Making the factory and calling it both stand inside the try, so a throw from either
            // is caught.
            SmtpChannelFactory()();
        } catch (const Error& e) {
            failure = e.text();
        }
        // If nothing was thrown, failure is still empty and differs from the problem text, so a
        // missing refusal fails here too.
        EXPECT_EQ(failure, PasswordProblem(s)) << c.fault;
    }
    EXPECT_TRUE(server.commands().isEmpty()) << "no server was asked";
}

// What each server's login can carry, and ports that are no ports. No message shows the
// password it is about.
TEST(ServerSettingsTest, PortsAndLoginCharacters)
{
    // The NUL is joined in as a QChar, and QString keeps the text behind it. The XYZ at the end
    // can therefore still be found if a message repeats the password.
    const QString nul = u"Nul"_qs + QChar(0) + u"Pass-XYZ";
    // Each case applies one change to Full(). The two passwords follow different rules: SMTP
    // encodes its login in Base64, so only NUL is refused, while POP sends the password as part of
    // a command line, where a control character would disturb the line.
    const struct {
        const char* what;
        std::function<void(ServerSettings&)> change;
        // The field the check must blame; nullopt means the settings are accepted.
        std::optional<ServerField> field;
    } cases[] = {
        {"all fine", [](ServerSettings&) {}, std::nullopt},
        {"SMTP port 0", [](ServerSettings& s) { s.smtpPort = 0; }, ServerField::SmtpPort},
        {"SMTP port 65536", [](ServerSettings& s) { s.smtpPort = 65536; }, ServerField::SmtpPort},
        {"a tab in the SMTP password: Base64 carries it",
         [](ServerSettings& s) { s.smtpPassword = u"Tab\tPass-XYZ"_qs; }, std::nullopt},
        {"CR LF and DEL in the SMTP password", [](ServerSettings& s) { s.smtpPassword = u"a\r\nb\x7fPass-XYZ"_qs; },
         std::nullopt},
        {"NUL in the SMTP password: PLAIN's separator", [&](ServerSettings& s) { s.smtpPassword = nul; },
         ServerField::SmtpPassword},
        {"NUL in an SMTP password not in use",
         [&](ServerSettings& s) {
             s.smtpAuth = false;
             s.smtpPassword = nul;
         },
         std::nullopt},
        {"a tab in the SMTP user name", [](ServerSettings& s) { s.smtpUser = u"al\tice"_qs; }, ServerField::SmtpUser},
        {"POP port 0", [](ServerSettings& s) { s.popPort = 0; }, ServerField::PopPort},
        {"POP port 0 with POP off",
         [](ServerSettings& s) {
             // The same port is refused one case earlier; only the switch differs, which shows
             // that the check skips a server that is off.
             s.popPort = 0;
             s.popBeforeSmtp = false;
         },
         std::nullopt},
        {"a tab in the POP password: PASS sends it as it is",
         [](ServerSettings& s) { s.popPassword = u"Tab\tPass-XYZ"_qs; }, ServerField::PopPassword},
        {"LF in the POP password", [](ServerSettings& s) { s.popPassword = u"a\nPASS-XYZ"_qs; },
         ServerField::PopPassword},
        {"DEL in the POP password", [](ServerSettings& s) { s.popPassword = u"a\x7fPass-XYZ"_qs; },
         ServerField::PopPassword},
        {"spaces and kana in the POP password",
         [](ServerSettings& s) { s.popPassword = u"pass word ﾊﾟｽ-XYZ"_qs; }, std::nullopt},
        {"a tab in the POP user name", [](ServerSettings& s) { s.popUser = u"b\tob"_qs; }, ServerField::PopUser},
        {"no connection", [](ServerSettings& s) { s.connections = 0; }, ServerField::Connections},
        {"eight connections", [](ServerSettings& s) { s.connections = 8; }, std::nullopt},
        {"nine connections", [](ServerSettings& s) { s.connections = 9; }, ServerField::Connections},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerSettings s = Full();
        c.change(s);
        const std::optional<ServerSettingsProblem> problem = CheckServerSettings(s);
        // Must be an ASSERT: the lines below dereference both optionals, which is only allowed
        // when they agree. A mismatch ends the whole test, not just this case.
        ASSERT_EQ(problem.has_value(), c.field.has_value());
        if (!problem)
            continue;
        EXPECT_EQ(problem->field, *c.field);
        // Each password that is refused ends in XYZ, so this one search covers them all.
        EXPECT_FALSE(problem->message.contains(u"XYZ"_qs)) << problem->message.toStdString();
    }
}

// The check has to run before the first row is written. In the second attempt only the POP
// password is bad, so a save that wrote row by row would leave the SMTP row behind.
TEST(ServerSettingsTest, SettingsThatCannotBeUsedAreNotSaved)
{
    TempStore store;
    ServerSettings s = Full();
    s.smtpPort = 0;
    EXPECT_THROW(SaveServerSettings(s, {}), Error);
    s = Full();
    s.popPassword = u"Tab\tPass-XYZ"_qs;
    try {
        SaveServerSettings(s, {});
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "saved";
    } catch (const Error& e) {
        EXPECT_FALSE(e.text().contains(u"Pass-XYZ"_qs)) << e.text().toStdString();
    }
    EXPECT_EQ(RowCount(), 0);
}

// Port 465 means TLS from the first byte whatever the switches say. On other ports STARTTLS needs
// both authentication and SSL, so 25 with SSL alone stays plain.
TEST(ServerSettingsTest, ClientOptionsFromSettings)
{
    const struct {
        int port;
        bool auth, ssl;
        SmtpSecurity security;
        bool login;
    } cases[] = {
        {25, false, false, SmtpSecurity::Plain, false},
        {25, false, true, SmtpSecurity::Plain, false},  // SSL only together with authentication
        {587, true, false, SmtpSecurity::Plain, true},
        {587, true, true, SmtpSecurity::StartTls, true},
        {465, true, true, SmtpSecurity::ImplicitTls, true},
        {465, false, false, SmtpSecurity::ImplicitTls, false},
    };
    for (const auto& c : cases) {
        ServerSettings s = Full();
        s.smtpPort = c.port;
        s.smtpAuth = c.auth;
        s.useSsl = c.ssl;
        const SmtpOptions o = SmtpOptionsFor(s, SmtpTimeouts::testSend());
        EXPECT_EQ(o.security, c.security) << c.port << c.auth << c.ssl;
        // Full() always holds a user and a password, so empty options show that they were left out
        // on purpose when authentication is off.
        EXPECT_EQ(o.user.isEmpty(), !c.login);
        EXPECT_EQ(o.password.isEmpty(), !c.login);
        EXPECT_EQ(o.timeouts.connectMs, 15000);
    }
}

// Sends through real servers and collects the log lines that the send reports. GoogleTest builds a
// new fixture object for each test, so log starts empty every time.
class TestSendTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Without the test CA the client would have no
    // ground to accept the server's certificate in the STARTTLS test.
    static void SetUpTestSuite() { TrustTestCa(); }

    static ServerSettings Settings(int port, bool auth, bool ssl)
    {
        ServerSettings s;
        s.smtpServer = u"localhost"_qs;
        s.smtpPort = port;
        s.smtpAuth = auth;
        s.useSsl = ssl;
        s.smtpUser = u"alice"_qs;
        s.smtpPassword = u"s3cret-pw"_qs;
        return s;
    }

    QStringList log;
    std::function<void(const QString&)> sink = [this](const QString& line) { log.append(line); };
};

TEST_F(TestSendTest, StartTlsAndLoginReachTheServerAndTheLogHoldsNoLogin)
{
    SmtpTestServer server({.tls = SmtpServerOptions::Tls::StartTls, .user = u"alice"_qs, .password = u"s3cret-pw"_qs});
    SendTestMail(Settings(server.port(), true, true), u"test@example.com"_qs, sink);

    const auto mails = server.received();
    // An ASSERT, because the lines below index the first mail.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].from, u"test@example.com"_qs);
    EXPECT_EQ(mails[0].to, QStringList{u"test@example.com"_qs});
    // The raw mail is parsed by Python rather than by the program's own code, so an encoding
    // mistake cannot cancel itself out.
    const QJsonObject mail = ReadWithPython(mails[0].raw);
    EXPECT_EQ(mail[u"subject"].toString(), u"ヨルカナ送信テスト"_qs);
    EXPECT_EQ(mail[u"body"].toString(), u"テストメールを送信しました\r\n"_qs);
    // Each sender is a pair of display name and address; the name is empty here.
    EXPECT_EQ(mail[u"from"].toArray(), (QJsonArray{QJsonArray{QString(), u"test@example.com"_qs}}));

    EXPECT_TRUE(log.contains(u"STARTTLS"_qs));
    EXPECT_TRUE(log.contains(u"AUTH LOGIN"_qs));
    // AUTH LOGIN sends the user name and the password as two separate lines, and each is logged as
    // a mask of its own.
    EXPECT_EQ(log.count(u"********"_qs), 2);
    // The login travels in Base64, which anyone can decode, so the encoded forms are as forbidden
    // in the log as the clear ones.
    const QStringList forbidden{u"alice"_qs, u"s3cret-pw"_qs, QString::fromLatin1(QByteArray("alice").toBase64()),
                                QString::fromLatin1(QByteArray("s3cret-pw").toBase64())};
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(u"\r"_qs) || line.contains(u"\n"_qs));
        for (const QString& f : forbidden)
            EXPECT_FALSE(line.contains(f)) << line.toStdString();
    }
}

// SSL is asked for but authentication is off, and SSL counts only together with authentication, so
// the mail goes out without STARTTLS.
TEST_F(TestSendTest, AuthenticationTurnedOffSendsNoLogin)
{
    SmtpTestServer server;
    SendTestMail(Settings(server.port(), false, true), u"test@example.com"_qs, sink);
    EXPECT_FALSE(server.commands().contains(u"AUTH"_qs));
    EXPECT_FALSE(server.commands().contains(u"STARTTLS"_qs));
    EXPECT_EQ(server.received().size(), 1);
}

TEST_F(TestSendTest, FailuresCarryTheServersText)
{
    // TLS asked for and not offered: nothing is sent, the login stays secret.
    SmtpTestServer plain({.user = u"alice"_qs, .password = u"s3cret-pw"_qs});
    try {
        SendTestMail(Settings(plain.port(), true, true), u"test@example.com"_qs, sink);
        FAIL() << "sent without TLS";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.text().contains(u"STARTTLS"_qs));
    }
    // The refusal must come before the login: continuing in plain text would expose the password
    // on the wire.
    EXPECT_FALSE(plain.commands().contains(u"AUTH"_qs));
    for (const QString& line : log)
        EXPECT_FALSE(line.startsWith(u"AUTH"_qs)) << line.toStdString();

    // The one recipient refused.
    SmtpTestServer refusing({.refuse = {u"test@example.com"_qs}});
    try {
        SendTestMail(Settings(refusing.port(), false, false), u"test@example.com"_qs, sink);
        FAIL() << "refused recipient reported as sent";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.text().startsWith(u"550"_qs)) << e.text().toStdString();
    }
    // With its only recipient refused, the mail has nobody to go to, so the client must stop
    // before DATA.
    EXPECT_FALSE(refusing.commands().contains(u"DATA"_qs));
}

// A password the login can carry logs in; one it cannot is refused before a byte is
// sent; neither shows up in the error, the log or the server's commands.
TEST_F(TestSendTest, PasswordsWithControlCharactersAreCarriedOrRefusedWithoutShowingThem)
{
    const QString tab = u"Tab\tPass-XYZ"_qs;
    SmtpTestServer server({.user = u"alice"_qs, .password = tab});
    ServerSettings s = Settings(server.port(), true, false);
    s.smtpPassword = tab;
    SendTestMail(s, u"test@example.com"_qs, sink);
    EXPECT_EQ(server.received().size(), 1) << "AUTH carries a tab in Base64";

    s.smtpPassword = u"Nul"_qs + QChar(0) + u"Pass-XYZ";
    try {
        SendTestMail(s, u"test@example.com"_qs, sink);
        FAIL() << "NUL sent";
    } catch (const MailError& e) {
        EXPECT_EQ(e.text(), u"SMTPのパスワードにNUL文字は使えません"_qs);
    }
    // The one AUTH belongs to the first send. A second would mean that the password with the NUL
    // got as far as the login.
    EXPECT_EQ(server.commands().count(u"AUTH"_qs), 1);

    // Nothing listens here, so a connection attempt would fail with a different text. Getting the
    // message about control characters proves that the password was checked before connecting.
    const ClosedPort closed;
    ServerSettings pop;
    pop.popBeforeSmtp = true;
    pop.popServer = u"127.0.0.1"_qs;
    pop.popPort = closed.port();
    pop.popUser = u"alice"_qs;
    pop.popPassword = tab;
    try {
        PopBeforeSmtp(pop, 2000);
        FAIL() << "a tab sent in PASS";
    } catch (const MailError& e) {
        EXPECT_EQ(e.text(), u"POPのパスワードに改行やタブなどの制御文字は使えません"_qs);
    }
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(u"XYZ"_qs)) << line.toStdString();
}

// Covers the three outcomes of the POP login: accepted, refused by the server with its own text in
// the error, and no connection at all.
TEST_F(TestSendTest, PopBeforeSmtpLogsInToDovecot)
{
    Pop3TestServer pop;
    ServerSettings s;
    s.popBeforeSmtp = true;
    s.popServer = u"127.0.0.1"_qs;
    s.popPort = pop.port();
    s.popUser = u"alice"_qs;
    s.popPassword = u"secret"_qs;
    EXPECT_NO_THROW(PopBeforeSmtp(s));

    s.popPassword = u"wrong"_qs;
    try {
        PopBeforeSmtp(s);
        FAIL() << "wrong password accepted";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.text().contains(u"Authentication failed"_qs)) << e.text().toStdString();
    }

    const ClosedPort closed;
    s.popPort = closed.port();
    // The password is still the wrong one, but that plays no part, since the connection fails
    // first. The limit of 2000 ms keeps the test short.
    EXPECT_THROW(PopBeforeSmtp(s, 2000), MailError);
}

}  // namespace
