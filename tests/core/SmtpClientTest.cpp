// The SMTP client against real servers on loopback: aiosmtpd through the test fixture
// script, and Postfix's smtp-sink for PIPELINING.

#include "mail/MailError.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

using Tls = SmtpServerOptions::Tls;

// Runs SmtpClient through whole sessions and checks both ends: the client's results, state and
// error texts on one side, the commands and mails the server recorded on the other. The fixture
// supplies connection options and a log that collects what was sent, which shows how commands were
// grouped on the wire. A test opens the client before it sends; after a failed open or a lost
// connection the client must report itself closed. The last test needs no server and checks the
// encoding of the message body alone.
class SmtpClientTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so a test that takes the trust away has to put
    // it back for the later ones.
    static void SetUpTestSuite() { TrustTestCa(); }

    static SmtpOptions Options(int port, SmtpSecurity security = SmtpSecurity::Plain, const QString& user = {},
                               const QString& password = {})
    {
        SmtpOptions o;
        o.host = u"localhost"_qs;
        o.port = port;
        o.security = security;
        o.user = user;
        o.password = password;
        // Finite limits turn a server that stops answering into a failed test instead of a stuck
        // run.
        o.timeouts = {5000, 5000, 5000};
        return o;
    }

    // Every piece the client sent, as text; the marked login pieces counted apart.
    QStringList sent;
    int secretPieces = 0;
    // The secret mark is tested first, so a marked piece is counted but its bytes are not kept.
    // Received pieces without the mark are dropped. The lambda holds the fixture's address, which
    // stays valid because the fixture outlives the clients in the test body.
    ProtocolLog log = [this](const LogPiece& piece) {
        if (piece.secret)
            ++secretPieces;
        else if (piece.direction == LogDirection::Sent)
            sent.append(QString::fromLatin1(piece.data));
    };
};

// The error text of what `run` throws, or "" when it throws nothing.
template <typename F>
QString ErrorOf(F&& run)
{
    // Other exception types pass through and fail the test, so a wrong type is not mistaken for
    // the expected error.
    try {
        run();
    } catch (const MailError& e) {
        return e.text();
    }
    return {};
}

TEST_F(SmtpClientTest, TransactionsFollowOneAnotherOnOneConnectionAndKeepTheBytes)
{
    SmtpTestServer server;
    SmtpClient client(Options(server.port()), log);
    client.open();
    // A bare LF becomes CR LF; a line that starts with a dot arrives with its one dot.
    const QByteArray first = "Subject: one\r\n\r\n.hidden line\nsecond line";
    EXPECT_TRUE(client.send(u"from@example.com"_qs, {u"a@example.com"_qs}, first).sent);
    EXPECT_TRUE(client.send(u"from@example.com"_qs, {u"b@example.com"_qs, u"c@example.com"_qs},
                            "Subject: two\r\n\r\nbody\r\n")
                    .sent);
    client.quit();

    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    // The first message had no final line end and gets one. Its leading dot is doubled on the way
    // out and the server takes the extra one off, so a single dot here shows that both steps
    // happened.
    EXPECT_EQ(mails[0].raw, QByteArray("Subject: one\r\n\r\n.hidden line\r\nsecond line\r\n"));
    EXPECT_EQ(mails[0].to, QStringList{u"a@example.com"_qs});
    EXPECT_EQ(mails[1].from, u"from@example.com"_qs);
    EXPECT_EQ(mails[1].to, (QStringList{u"b@example.com"_qs, u"c@example.com"_qs}));
    const QStringList commands = server.commands();
    // A second connection would have brought a second EHLO.
    EXPECT_EQ(commands.count(u"EHLO"_qs), 1);
    // A finished transaction needs no RSET before the next.
    EXPECT_EQ(commands.mid(commands.indexOf(u"DATA"_qs) + 1, 1), (QStringList{u"MAIL"_qs}));
    EXPECT_FALSE(commands.contains(u"RSET"_qs));
    EXPECT_EQ(commands.last(), u"QUIT"_qs);
}

TEST_F(SmtpClientTest, StartTlsThenLoginOverTheEncryptedConnection)
{
    SmtpTestServer server({.tls = Tls::StartTls, .user = u"alice"_qs, .password = u"secret"_qs});
    SmtpClient client(Options(server.port(), SmtpSecurity::StartTls, u"alice"_qs, u"secret"_qs), log);
    client.open();
    EXPECT_TRUE(client.encrypted());
    EXPECT_TRUE(client.authenticated());
    EXPECT_TRUE(client.send(u"alice@example.com"_qs, {u"bob@example.com"_qs}, "Subject: x\r\n\r\ny\r\n").sent);
    client.quit();
    EXPECT_EQ(server.received().size(), 1);
    // What the server announced before TLS no longer counts once the connection is encrypted,
    // hence the second EHLO. AUTH comes after it, so the login does not travel in the clear.
    EXPECT_EQ(server.commands().mid(0, 4),
              (QStringList{u"EHLO"_qs, u"STARTTLS"_qs, u"EHLO"_qs, u"AUTH"_qs}));
    // The login pieces are marked, so no log shows them.
    EXPECT_EQ(secretPieces, 2);
    // The count alone would miss a login piece that was also sent unmarked, so the unmarked pieces
    // are searched as well.
    for (const QString& piece : sent)
        EXPECT_FALSE(piece.contains(u"YWxpY2"_qs) || piece.contains(u"c2VjcmV0"_qs)) << piece.toStdString();
}

TEST_F(SmtpClientTest, ImplicitTlsFromTheFirstByte)
{
    SmtpTestServer server({.tls = Tls::Implicit});
    SmtpClient client(Options(server.port(), SmtpSecurity::ImplicitTls), log);
    client.open();
    // True straight after open(), with no STARTTLS step: the handshake comes before the server's
    // greeting.
    EXPECT_TRUE(client.encrypted());
    EXPECT_TRUE(client.send(u"a@example.com"_qs, {u"b@example.com"_qs}, "Subject: x\r\n\r\ny\r\n").sent);
    client.quit();
    EXPECT_EQ(server.received().size(), 1);
}

TEST_F(SmtpClientTest, AsksForTlsAndGetsNoneSendsNothing)
{
    // A server without STARTTLS that would take a login in the clear.
    SmtpTestServer server({.user = u"alice"_qs, .password = u"secret"_qs});
    // The login is the right one, so the missing encryption is the one thing that can stop the
    // client.
    SmtpClient client(Options(server.port(), SmtpSecurity::StartTls, u"alice"_qs, u"secret"_qs), log);
    EXPECT_TRUE(ErrorOf([&] { client.open(); }).contains(u"STARTTLS"_qs));
    EXPECT_FALSE(client.isOpen());
    // No AUTH and no MAIL: the client gives up as soon as the EHLO reply lacks STARTTLS.
    EXPECT_EQ(server.commands(), QStringList{u"EHLO"_qs});
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(SmtpClientTest, CertificateProblemsEndTheConnection)
{
    struct Case {
        const char* what;
        SmtpServerOptions server;
        QString host;
        bool trustCa;
    };
    const Case cases[] = {
        {"certificate for another host name", {.tls = Tls::StartTls, .otherHostCertificate = true}, u"localhost"_qs, true},
        {"CA not trusted", {.tls = Tls::StartTls}, u"localhost"_qs, false},
        {"implicit TLS, another host name", {.tls = Tls::Implicit, .otherHostCertificate = true}, u"127.0.0.1"_qs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpTestServer server(c.server);
        // The variable belongs to the whole process, so its value is kept and put back below. It
        // is removed before the client is built and restored after open(), which covers the
        // handshake. ErrorOf catches the MailError, so the restoring line is reached.
        const QByteArray trusted = qgetenv("YORUKANA_EXTRA_CA_FILE");
        if (!c.trustCa)
            qunsetenv("YORUKANA_EXTRA_CA_FILE");
        SmtpOptions options = Options(server.port(), c.server.tls == Tls::Implicit ? SmtpSecurity::ImplicitTls
                                                                                  : SmtpSecurity::StartTls);
        options.host = c.host;
        SmtpClient client(options, log);
        const QString error = ErrorOf([&] { client.open(); });
        qputenv("YORUKANA_EXTRA_CA_FILE", trusted);
        // Both ways of starting TLS and both kinds of certificate fault share this prefix.
        EXPECT_TRUE(error.startsWith(u"TLS"_qs)) << error.toStdString();
        EXPECT_FALSE(client.isOpen());
        // The STARTTLS rows do exchange commands before the handshake, so the check is for MAIL
        // and not for an empty list.
        EXPECT_FALSE(server.commands().contains(u"MAIL"_qs));
    }
}

TEST_F(SmtpClientTest, TheIpAddressOfTheCertificateIsAccepted)
{
    SmtpTestServer server({.tls = Tls::StartTls});
    SmtpOptions options = Options(server.port(), SmtpSecurity::StartTls);
    // Options names localhost. With the address in its place, the certificate has to match an IP
    // address and not a host name.
    options.host = u"127.0.0.1"_qs;
    SmtpClient client(options, log);
    client.open();
    EXPECT_TRUE(client.encrypted());
}

TEST_F(SmtpClientTest, RefusedRecipientsComeBackAloneOthersGetTheMessage)
{
    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelining" : "one command at a time");
        // Both rounds share the fixture's list, and the search below covers all of it, so pieces
        // of one round must not count in the next.
        sent.clear();
        SmtpTestServer server({.refuse = {u"bad@example.com"_qs}, .pipelining = pipelining});
        SmtpClient client(Options(server.port()), log);
        client.open();
        EXPECT_EQ(client.pipelining(), pipelining);
        const SmtpSendResult result = client.send(
            u"from@example.com"_qs, {u"a@example.com"_qs, u"bad@example.com"_qs, u"c@example.com"_qs},
            "Subject: x\r\n\r\ny\r\n");
        // One accepted recipient is enough for the message to count as sent; the caller has to
        // look at refused() to learn who was left out.
        EXPECT_TRUE(result.sent);
        EXPECT_EQ(result.accepted(), (QStringList{u"a@example.com"_qs, u"c@example.com"_qs}));
        ASSERT_EQ(result.refused().size(), 1);
        EXPECT_EQ(result.refused()[0].address, u"bad@example.com"_qs);
        // The code is the server's own, unlike the 553 the client gives for an address it does not
        // send at all.
        EXPECT_EQ(result.refused()[0].reply.code, 550);
        EXPECT_TRUE(result.refused()[0].reply.text().contains(u"Recipient address rejected"_qs));
        const auto mails = server.received();
        ASSERT_EQ(mails.size(), 1);
        EXPECT_EQ(mails[0].to, (QStringList{u"a@example.com"_qs, u"c@example.com"_qs}));
        // With PIPELINING the sender, all recipients and DATA leave in one piece.
        const bool oneFlight = std::any_of(sent.begin(), sent.end(), [](const QString& s) {
            // The count is 3, not 2: the refused address is in the flight too, because no reply
            // has been read when it leaves.
            return s.startsWith(u"MAIL FROM"_qs) && s.count(u"RCPT TO"_qs) == 3 && s.endsWith(u"DATA\r\n"_qs);
        });
        // Compared for equality, so grouping commands for a server that did not announce
        // PIPELINING fails as well.
        EXPECT_EQ(oneFlight, pipelining);
    }
}

TEST_F(SmtpClientTest, EveryRecipientRefusedSendsNoData)
{
    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelining" : "one command at a time");
        SmtpTestServer server({.refuse = {u"x@example.com"_qs, u"y@example.com"_qs}, .pipelining = pipelining});
        SmtpClient client(Options(server.port()), log);
        client.open();
        const SmtpSendResult result = client.send(u"from@example.com"_qs, {u"x@example.com"_qs, u"y@example.com"_qs},
                                                  "Subject: x\r\n\r\ny\r\n");
        // Refusal of every recipient is reported in the result, not thrown, and the client stays
        // open.
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.refused().size(), 2);
        // The connection goes on: the next message reaches its recipient.
        EXPECT_TRUE(client.send(u"from@example.com"_qs, {u"ok@example.com"_qs}, "Subject: x\r\n\r\ny\r\n").sent);
        // One at a time, no DATA follows the refusals; in one flight the server refuses
        // the DATA, and the open transaction is reset before the next.
        const QStringList commands = server.commands();
        // Both lists stop at the MAIL of the second message. Just that many commands are compared,
        // 7 or 6, so what follows does not matter.
        const QStringList expected =
            pipelining ? QStringList{u"EHLO"_qs, u"MAIL"_qs, u"RCPT"_qs, u"RCPT"_qs, u"DATA"_qs, u"RSET"_qs, u"MAIL"_qs}
                       : QStringList{u"EHLO"_qs, u"MAIL"_qs, u"RCPT"_qs, u"RCPT"_qs, u"RSET"_qs, u"MAIL"_qs};
        EXPECT_EQ(commands.mid(0, expected.size()), expected);
        // The one mail is the second message; nothing of the first was delivered.
        EXPECT_EQ(server.received().size(), 1);
    }
}

TEST_F(SmtpClientTest, PipeliningServerTakesAGroupInOneFlight)
{
    SmtpSink sink;
    SmtpClient client(Options(sink.port()), log);
    client.open();
    EXPECT_TRUE(client.pipelining());
    QStringList recipients;
    // Gives member1 to member51. Were the list split over two pieces, say 50 and 1, the count at
    // the end would find no piece with all 51.
    for (int i = 1; i <= 51; ++i)
        recipients.append(u"member"_qs + QString::number(i) + u"@example.com");
    for (int message = 0; message < 2; ++message)
        EXPECT_EQ(client.send(u"from@example.com"_qs, recipients, "Subject: x\r\n\r\ny\r\n").accepted(), recipients);
    client.quit();
    const auto mails = sink.received();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[1].to, recipients);
    EXPECT_EQ(mails[1].from, u"from@example.com"_qs);
    // Two pieces, one for each message, so the second transaction is grouped like the first.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const QString& s) { return s.count(u"RCPT TO"_qs) == 51; }),
              2);
}

TEST_F(SmtpClientTest, HeloWhenEhloIsRefused)
{
    SmtpTestServer server({.refuseEhlo = true});
    SmtpClient client(Options(server.port()), log);
    client.open();
    // A reply to HELO lists no extensions, so the client must not assume any, PIPELINING included.
    EXPECT_TRUE(client.extensions().isEmpty());
    EXPECT_TRUE(client.send(u"a@example.com"_qs, {u"b@example.com"_qs}, "Subject: x\r\n\r\ny\r\n").sent);
    EXPECT_EQ(server.commands().mid(0, 2), (QStringList{u"EHLO"_qs, u"HELO"_qs}));
}

TEST_F(SmtpClientTest, WrongPasswordEndsWithTheServersText)
{
    SmtpTestServer server({.tls = Tls::StartTls, .user = u"alice"_qs, .password = u"secret"_qs});
    SmtpClient client(Options(server.port(), SmtpSecurity::StartTls, u"alice"_qs, u"wrong"_qs), log);
    // The text begins with the server's reply code, so the user sees the server's reason and not a
    // general one.
    EXPECT_TRUE(ErrorOf([&] { client.open(); }).startsWith(u"535"_qs));
    EXPECT_FALSE(client.isOpen());
}

TEST_F(SmtpClientTest, ControlCharactersNeverReachTheWire)
{
    SmtpTestServer server;
    SmtpClient client(Options(server.port()), log);
    client.open();
    // The line break in the first address would end the command and start a second RCPT TO; the
    // NUL and the tab stand for other control characters.
    const QStringList bad{u"a@example.com\r\nRCPT TO:<evil@example.com>"_qs, u"a\u0000b@example.com"_qs,
                          u"a\tb@example.com"_qs};
    for (const QString& address : bad) {
        // A bad sender spoils the whole message, so it throws; a bad recipient below comes back in
        // the result like one the server refused.
        EXPECT_FALSE(ErrorOf([&] { client.send(address, {u"b@example.com"_qs}, "x\r\n"); }).isEmpty());
        // A recipient is refused on its own, without a word to the server.
        const SmtpSendResult alone = client.send(u"a@example.com"_qs, {address}, "x\r\n");
        EXPECT_FALSE(alone.sent);
        ASSERT_EQ(alone.refused().size(), 1);
        // The client makes up this reply itself. The MAIL count after the loop shows that the
        // server was not asked.
        EXPECT_EQ(alone.refused()[0].reply.code, 553);
    }
    EXPECT_TRUE(client.send(u"a@example.com"_qs, {u"b@example.com"_qs}, "Subject: x\r\n\r\ny\r\n").sent);
    // Six sends with a bad address came before, two for each of the three. The single MAIL belongs
    // to the good message, so none of the six started a transaction.
    EXPECT_EQ(server.commands().count(u"MAIL"_qs), 1);
    EXPECT_EQ(server.received()[0].to, QStringList{u"b@example.com"_qs});
}

TEST_F(SmtpClientTest, BrokenServersEndWithAnErrorNotAHang)
{
    struct Case {
        const char* what;
        SmtpServerOptions server;
        const char* expected;  // start of the error text
    };
    // The rows part three kinds of failure: no answer in time, an answer that breaks the protocol,
    // and a well-formed refusal, whose own words are passed on. 600 has the three digits of a
    // reply code but lies outside the valid range.
    const Case cases[] = {
        {"never answers", {.silent = true}, "サーバの応答がありません"},
        {"bad code", {.silent = true, .greeting = u"hello there\\r\\n"_qs}, "サーバの応答が不正です"},
        {"code out of range", {.silent = true, .greeting = u"600 what\\r\\n"_qs}, "サーバの応答が不正です"},
        {"endless line", {.silent = true, .greeting = u"LONG"_qs}, "サーバの応答行が長すぎます"},
        {"service refused", {.silent = true, .greeting = u"554 no service here\\r\\n"_qs}, "554 no service here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpTestServer server(c.server);
        SmtpOptions options = Options(server.port());
        // The silent row waits until the limit runs out, so it is shorter than the fixture's.
        options.timeouts = {1000, 1000, 1000};
        SmtpClient client(options, log);
        const QString error = ErrorOf([&] { client.open(); });
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.expected))) << error.toStdString();
        EXPECT_FALSE(client.isOpen());
    }
}

TEST_F(SmtpClientTest, ConnectionLostAfterTheMessage)
{
    SmtpTestServer server({.dropAfterData = true});
    SmtpClient client(Options(server.port()), log);
    client.open();
    // The whole message has left by now, so the client cannot know whether it was accepted. It
    // throws and does not report it as sent.
    EXPECT_EQ(ErrorOf([&] { client.send(u"a@example.com"_qs, {u"b@example.com"_qs}, "Subject: x\r\n\r\ny\r\n"); }),
              u"サーバが接続を切断しました: 本文の終わり (.) への応答を待っていました"_qs);  // names the wait
    EXPECT_FALSE(client.isOpen());
    // A send on a closed client must throw and not return a result that could be taken for a
    // refusal.
    EXPECT_FALSE(ErrorOf([&] { client.send(u"a@example.com"_qs, {u"b@example.com"_qs}, "x\r\n"); }).isEmpty());
    // Must be harmless on a closed client: an exception here would fail the test.
    client.quit();
}

TEST_F(SmtpClientTest, UnreachableServers)
{
    // Lives to the end of the test; its port number is used both for the connection and in the
    // expected text.
    const ClosedPort closed;
    // What the socket said ("Connection refused") reached the publisher bare: the message
    // names the server and says why in Japanese, the socket's words after it.
    struct Case {
        const char* what;
        QString host;
        int port;
        QString message;  // the start of the error
    };
    // 0 and 65536 lie just outside the valid ports, 1 to 65535. The .invalid ending is reserved
    // and does not resolve, so that row fails on the name and its port is not reached.
    const Case cases[] = {
        {"closed port", u"127.0.0.1"_qs, closed.port(),
         u"サーバ 127.0.0.1:"_qs + QString::number(closed.port()) + u" に接続できません: サーバが接続を拒否しました (Connection refused)"},
        {"unknown host", u"no-such-host.invalid"_qs, 25, u"サーバ no-such-host.invalid:25 に接続できません: サーバ名が見つかりません ("_qs},
        {"port zero", u"127.0.0.1"_qs, 0, u"ポート番号は"_qs},
        {"port above 65535", u"127.0.0.1"_qs, 65536, u"ポート番号は"_qs},
        {"empty host", QString(), 25, u"サーバ名が空です"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpOptions options = Options(c.port);
        options.host = c.host;
        options.timeouts = {2000, 2000, 2000};
        SmtpClient client(options, log);
        const QString error = ErrorOf([&] { client.open(); });
        // Just the start is compared: the words in brackets for an unknown host come from the
        // system and may differ.
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        EXPECT_FALSE(client.isOpen());
    }
}

TEST(DataBlockTest, LineEndsAndDots)
{
    // A line holding a single dot ends the data, so each dot at the start of a line is doubled:
    // "..x" becomes "...x", while the dot that ends "x." stays as it is. A last line without an
    // end gets CR LF before the closing dot. An empty message gives the closing dot alone, with no
    // blank line ahead of it.
    const struct {
        QByteArray message;
        QByteArray data;
    } cases[] = {
        {"a\r\nb", "a\r\nb\r\n.\r\n"},
        {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n.\r\n"},
        {".\r\n..x\r\n", "..\r\n...x\r\n.\r\n"},
        {"", ".\r\n"},
        {"x.\r\n. y", "x.\r\n.. y\r\n.\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataBlock(c.message), c.data) << c.message.toStdString();
}

}  // namespace
