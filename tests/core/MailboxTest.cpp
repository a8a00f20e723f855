// One rule for what may stand between the angle brackets of a command or a header: the
// store's checks of a member's address (the member dialog and command line, the CSV
// import) and the transport's (the message builder, the SMTP client against real
// servers) agree on every row of one table.

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Mailbox.h"
#include "mail/SmtpClient.h"
#include "members/AddressText.h"
#include "members/MemberStore.h"
#include "support/MailServers.h"

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Feeds one table of addresses to the store's checks, the message builder and the SMTP client, and
// expects the verdict written in the row from each of them. The first two tests call the functions
// directly, while the client tests talk to local servers and judge both the reported result and
// the bytes or commands that went out. The table's order carries meaning: the client's results are
// matched to the rows by index, and the list expected at the server names the plain rows in that
// same order. The last test covers the sender, which has no row of its own.
struct AddressCase {
    QString address;
    bool plain;
    const char* what;
};

// A new row is picked up by the loops without further work, but a new plain row must also be
// added, at the same place, to the recipient list that the smtp-sink pass spells out.
const AddressCase kAddressCases[] = {
    {u"taro@example.jp"_qs, true, "a plain address"},
    {u"taro..yamada@docomo.ne.jp"_qs, true, "carrier form: two dots in a row"},
    {u"taro.@ezweb.ne.jp"_qs, true, "carrier form: a dot before @"},
    {u".taro@docomo.ne.jp"_qs, true, "carrier form: a leading dot"},
    {u"Taro.Yamada+news@Mail.Example.CO.JP"_qs, true, "plus tag and capitals"},
    {u"o'brien_1-x@example.com"_qs, true, "apostrophe, underscore and hyphen"},
    {u"a@example.jp> NOTIFY=SUCCESS ORCPT=rfc822;b@example.org"_qs, false,
     "ESMTP parameters after a closing bracket"},
    {u"a@example.jp>"_qs, false, "a closing angle bracket"},
    {u"<a@example.jp"_qs, false, "an opening angle bracket"},
    {u"a b@example.jp"_qs, false, "a space"},
    {u"a@example.jp,b@example.org"_qs, false, "a comma: a second recipient in a header"},
    {u"a@example.jp;b@example.org"_qs, false, "a semicolon"},
    {u"\"a b\"@example.jp"_qs, false, "quotes"},
    {u"a@b@example.jp"_qs, false, "a second @"},
    {u"a(note)@example.jp"_qs, false, "parentheses: a comment in a header"},
    {u"a\\b@example.jp"_qs, false, "a backslash"},
    {u"list:a@example.jp"_qs, false, "a colon: a group in a header"},
    {u"[a]@example.jp"_qs, false, "square brackets"},
    {u"a@example.jp\tx"_qs, false, "a tab"},
    {u"a@example.jp\r\nRCPT TO:<b@example.org>"_qs, false, "a command after CR LF"},
    {u"a\u3000b@example.jp"_qs, false, "a full-width space"},
    {u"a@example.jp\u0085"_qs, false, "a C1 line break"},
    {u"a@exa_mple.jp"_qs, false, "an underscore in the domain"},
    {u"ﾃｽﾄ@example.jp"_qs, false, "half-width katakana: 8-bit RCPT TO to a server without SMTPUTF8"},
    {u"日本@example.jp"_qs, false, "double-byte characters, in the To field of an ISO-2022-JP message"},
    {u"caf\u00e9@example.jp"_qs, false, "a Latin letter outside ASCII"},
    {u"a\u007f@example.jp"_qs, false, "DEL"},
};

TEST(MailboxTest, TheStoresChecksFollowTheOneRule)
{
    for (const AddressCase& c : kAddressCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsPlainMailbox(c.address), c.plain);
        // The check returns the text of its complaint, so an empty string means the address is
        // accepted.
        EXPECT_EQ(ValidateMemberAddress(c.address).isEmpty(), c.plain) << "member dialog and command line";
        EXPECT_EQ(IsImportableAddress(c.address), c.plain) << "CSV import";
    }
}

TEST(MailboxTest, TheMessageBuilderWritesNoHeaderForAnyOther)
{
    for (const AddressCase& c : kAddressCases) {
        SCOPED_TRACE(c.what);
        bool built = true;
        try {
            MailMessage message;
            message.setTo({{u"読者"_qs, c.address}});
        } catch (const MailError&) {
            // Only MailError counts as a refusal. An exception of another type leaves the loop and
            // fails the test.
            built = false;
        }
        EXPECT_EQ(built, c.plain);
    }
}

// Every recipient of the table in one transaction: the plain ones reach the server, the
// others are refused one by one without a byte of them on the wire. smtp-sink pipelines
// the transaction; aiosmtpd takes it a command at a time.
TEST(MailboxTest, TheSmtpClientRefusesEachOtherRecipientAlone)
{
    for (const bool pipelining : {true, false}) {
        SCOPED_TRACE(pipelining ? "smtp-sink, PIPELINING" : "aiosmtpd");
        // One of the two servers is started in each pass and the other pointer stays null, so the
        // port must be read through the same condition.
        std::unique_ptr<SmtpSink> sink;
        std::unique_ptr<SmtpTestServer> plain;
        if (pipelining)
            sink = std::make_unique<SmtpSink>();
        else
            plain = std::make_unique<SmtpTestServer>();
        SmtpOptions options;
        options.host = u"127.0.0.1"_qs;
        options.port = pipelining ? sink->port() : plain->port();
        options.timeouts = {5000, 5000, 5000};
        // Declared before the client because the log callback holds a reference to it and the
        // client may log until it is destroyed.
        QByteArray wire;
        SmtpClient client(options, [&wire](const LogPiece& piece) {
            if (piece.direction == LogDirection::Sent)
                wire += piece.data;
        });
        client.open();
        // Without this check a server that did not behave as the pass is labelled would let both
        // passes test the same path.
        ASSERT_EQ(client.pipelining(), pipelining);

        QStringList recipients;
        for (const AddressCase& c : kAddressCases)
            recipients << c.address;
        const SmtpSendResult result = client.send(u"owner@example.jp"_qs, recipients, "Subject: x\r\n\r\ny\r\n");
        client.quit();
        ASSERT_EQ(result.recipients.size(), qsizetype(std::size(kAddressCases)));
        for (qsizetype i = 0; i < result.recipients.size(); ++i) {
            const AddressCase& c = kAddressCases[i];
            // A refusal by the client is known by its reply text, so a recipient the server turned
            // down in other words does not count as one.
            const bool refusedHere = result.recipients[i].reply.text() == LocallyRefusedRecipient().text();
            EXPECT_EQ(refusedHere, !c.plain) << c.what << ": " << result.recipients[i].reply.text().toStdString();
            EXPECT_EQ(wire.contains(QByteArray("RCPT TO:<" + c.address.toUtf8() + ">\r\n")), c.plain) << c.what;
        }
        // The search above finds only a whole command. These two look for the smuggled parts
        // themselves, in whatever form they were sent; the second address stands in four of the
        // refused rows.
        EXPECT_FALSE(wire.contains("NOTIFY")) << wire.toStdString();
        EXPECT_FALSE(wire.contains("b@example.org")) << wire.toStdString();
        if (pipelining) {
            ASSERT_EQ(sink->received().size(), 1);
            EXPECT_EQ(sink->received()[0].to,
                      (QStringList{u"taro@example.jp"_qs, u"taro..yamada@docomo.ne.jp"_qs, u"taro.@ezweb.ne.jp"_qs,
                                   u".taro@docomo.ne.jp"_qs, u"Taro.Yamada+news@Mail.Example.CO.JP"_qs,
                                   u"o'brien_1-x@example.com"_qs}));
        }
    }
}

TEST(MailboxTest, ASenderThatIsNoPlainMailboxSendsNothing)
{
    SmtpTestServer server;
    SmtpOptions options;
    options.host = u"127.0.0.1"_qs;
    options.port = server.port();
    options.timeouts = {5000, 5000, 5000};
    SmtpClient client(options);
    client.open();
    // The recipient is a plain one, so the sender alone can be the reason for the exception.
    EXPECT_THROW(client.send(u"owner@example.jp> RET=FULL"_qs, {u"taro@example.jp"_qs}, "x\r\n"), MailError);
    client.quit();
    // The exception alone would also be seen if the client threw after sending the command; the
    // server's own record rules that out.
    EXPECT_FALSE(server.commands().contains(u"MAIL"_qs));
}

}  // namespace
