// Reading what comes back to a magazine's address: reports, bounces without a report, and
// plain mails; and refusing what cannot be read, with a reason.

#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/ReturnedMail.h"
#include "mail/SmtpClient.h"
#include "support/MailServers.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// A report as a Postfix relay writes it: explanation, status, returned headers.
const QByteArray kPostfixReport =
    "Return-Path: <>\r\n"
    "From: MAILER-DAEMON@relay.example.jp (Mail Delivery System)\r\n"
    "Subject: Undelivered Mail Returned to Sender\r\n"
    "To: news@example.jp\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/report; report-type=delivery-status;\r\n"
    "\tboundary=\"4A1B2C.1700000000/relay.example.jp\"\r\n"
    "\r\n"
    "This is a MIME-encapsulated message.\r\n"
    "\r\n"
    "--4A1B2C.1700000000/relay.example.jp\r\n"
    "Content-Description: Notification\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "I'm sorry to have to inform you that your message could not\r\n"
    "be delivered to one or more recipients.\r\n"
    "\r\n"
    "--4A1B2C.1700000000/relay.example.jp\r\n"
    "Content-Description: Delivery report\r\n"
    "Content-Type: message/delivery-status\r\n"
    "\r\n"
    "Reporting-MTA: dns; relay.example.jp\r\n"
    "X-Postfix-Queue-ID: 4A1B2C\r\n"
    "Arrival-Date: Wed, 16 Dec 2026 10:00:00 +0900 (JST)\r\n"
    "\r\n"
    "Final-Recipient: rfc822; nobody@example.jp\r\n"
    "Original-Recipient: rfc822;nobody@example.jp\r\n"
    "Action: failed\r\n"
    "Status: 5.1.1\r\n"
    "Diagnostic-Code: X-Postfix; unknown user: \"nobody\"\r\n"
    "\r\n"
    "Final-Recipient: rfc822; later@example.jp\r\n"
    "Action: delayed\r\n"
    "Status: 4.4.1\r\n"
    "\r\n"
    "Final-Recipient: rfc822; full@example.jp\r\n"
    "Action: failed\r\n"
    "Status: 4.2.2 (mailbox full, for now)\r\n"
    "\r\n"
    "Final-Recipient: RFC822; <Gone@Example.JP>\r\n"
    "Action: Failed\r\n"
    "Status: 5.2.1 (disabled)\r\n"
    "\r\n"
    "--4A1B2C.1700000000/relay.example.jp\r\n"
    "Content-Description: Undelivered Message Headers\r\n"
    "Content-Type: text/rfc822-headers\r\n"
    "\r\n"
    "From: =?ISO-2022-JP?B?GyRCRVFDZhsoQg==?= <news@example.jp>\r\n"
    "Message-ID: <20261216.1.3@example.jp>\r\n"
    "List-Id: =?ISO-2022-JP?B?GyRCRVFDZhsoQg==?=\r\n"
    " <7.a1b2c3.list.example.jp>\r\n"
    "\r\n"
    "--4A1B2C.1700000000/relay.example.jp--\r\n";

// One string per bounce, address then status, in the order of hardBounces. A bounce without a
// status ends in the space, which the X-Failed-Recipients case expects.
QStringList Addresses(const ReturnedMail& mail)
{
    QStringList addresses;
    for (const HardBounce& bounce : mail.hardBounces)
        addresses << bounce.address + u' ' + bounce.status;
    return addresses;
}

}  // namespace

TEST(ReturnedMailTest, AReportNamesItsHardBouncesAndTheOriginal)
{
    // Of four recipients two remain. The full mailbox has the action failed, yet its 4.2.2 keeps
    // it out, so the action alone does not decide. The last recipient shows that the action is
    // compared without case and that the remark after the status is dropped.
    const ReturnedMail mail = ReadReturnedMail(kPostfixReport);
    EXPECT_TRUE(mail.isBounce);
    // Delayed and 4.x.x failures are not hard bounces; case and brackets are the sender's.
    EXPECT_EQ(Addresses(mail), (QStringList{u"nobody@example.jp 5.1.1"_qs, u"Gone@Example.JP 5.2.1"_qs}));
    EXPECT_EQ(mail.hardBounces.first().diagnostic, u"X-Postfix; unknown user: \"nobody\""_qs);
    EXPECT_EQ(mail.originalMessageId, u"<20261216.1.3@example.jp>"_qs);
    // The List-Id in the report has an encoded name and is folded over two lines; what remains is
    // the part inside the brackets. A message ID keeps its brackets.
    EXPECT_EQ(mail.originalListId, u"7.a1b2c3.list.example.jp"_qs);
    // This From has no bracketed address and the whole field is returned, so a caller cannot count
    // on a bare address here.
    EXPECT_EQ(mail.sender, u"MAILER-DAEMON@relay.example.jp (Mail Delivery System)"_qs);
}

TEST(ReturnedMailTest, ReportsInOtherShapesAreReadAlike)
{
    QByteArray lf = kPostfixReport;
    lf.replace("\r\n", "\n");

    // Wrapped in a multipart/mixed, with the status part in base64 and the original
    // returned whole as message/rfc822.
    const QByteArray status = "Reporting-MTA: dns; mx.example.net\r\n\r\n"
                              "Final-Recipient: rfc822;nobody@example.jp\r\nAction: failed\r\nStatus: 5.1.1\r\n";
    // The status part lies two multiparts deep, so the reader has to descend and decode the base64
    // before it can look for recipients. The message/rfc822 part has its own header, followed by
    // the returned mail's header, and the IDs come from the latter.
    const QByteArray wrapped =
        "From: postmaster@example.net\r\nContent-Type: multipart/mixed; boundary=outer\r\n\r\n"
        "--outer\r\nContent-Type: multipart/report; report-type=delivery-status; boundary=\"inner\"\r\n\r\n"
        "--inner\r\nContent-Type: message/delivery-status\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + status.toBase64() + "\r\n"
        "--inner\r\nContent-Type: message/rfc822\r\n\r\n"
        "Message-ID: <20261216.1.3@example.jp>\r\nList-Id: <7.a1b2c3.list.example.jp>\r\nSubject: x\r\n\r\nbody\r\n"
        "--inner--\r\n--outer--\r\n";

    // Without a report part: the failed recipients in a header, the original as text.
    const QByteArray failedHeader =
        "From: Mail Delivery System <Mailer-Daemon@mx.example.net>\r\n"
        "X-Failed-Recipients: nobody@example.jp, gone@example.jp\r\n"
        "Subject: Mail delivery failed: returning message to sender\r\n\r\n"
        "This message was created automatically by mail delivery software.\r\n\r\n"
        "------ This is a copy of the message, including all the headers. ------\r\n\r\n"
        "Message-ID: <20261216.1.3@example.jp>\r\nList-Id: 週刊 <7.a1b2c3.list.example.jp>\r\n\r\nbody\r\n";

    struct Case {
        const char* name;
        QByteArray mail;
        QStringList bounces;
    };
    // The three mails concern the same original, so the loop expects the same IDs from each. Only
    // the bounces differ: the header form carries addresses but no status.
    const Case cases[] = {
        {"bare LF line ends", lf, {u"nobody@example.jp 5.1.1"_qs, u"Gone@Example.JP 5.2.1"_qs}},
        {"nested and base64", wrapped, {u"nobody@example.jp 5.1.1"_qs}},
        {"X-Failed-Recipients", failedHeader, {u"nobody@example.jp "_qs, u"gone@example.jp "_qs}},
    };
    for (const Case& c : cases) {
        const ReturnedMail mail = ReadReturnedMail(c.mail);
        EXPECT_TRUE(mail.isBounce) << c.name;
        EXPECT_EQ(Addresses(mail), c.bounces) << c.name;
        EXPECT_EQ(mail.originalMessageId, u"<20261216.1.3@example.jp>"_qs) << c.name;
        EXPECT_EQ(mail.originalListId, u"7.a1b2c3.list.example.jp"_qs) << c.name;
    }
}

TEST(ReturnedMailTest, APlainMailGivesItsSenderAndDecodedSubject)
{
    struct Case {
        QByteArray subject;
        QString decoded;
    };
    // The space before "please" stays, since just one of its neighbours is an encoded word. An
    // unknown charset raises no exception.
    const Case cases[] = {
        {"unsubscribe 3f9a-77", u"unsubscribe 3f9a-77"_qs},
        {"=?ISO-2022-JP?B?GyRCR1s/LkRkO18bKEI=?=", u"配信停止"_qs},
        {"=?UTF-8?B?6YWN5L+h?= =?UTF-8?Q?=E5=81=9C=E6=AD=A2?=", u"配信停止"_qs},  // space between words dropped
        {"=?Shift_JIS?B?lHqQTZLijn4=?= please", u"配信停止 please"_qs},
        {"=?x-no-such-charset?B?AAAA?=", u"=?x-no-such-charset?B?AAAA?="_qs},  // left as written
    };
    for (const Case& c : cases) {
        const ReturnedMail mail =
            ReadReturnedMail(QByteArray("From: =?UTF-8?B?5bGx55Sw?= <Taro@Example.jp>\r\nSubject: " + c.subject
                                        + "\r\n\r\nbody\r\n"));
        EXPECT_FALSE(mail.isBounce);
        EXPECT_TRUE(mail.hardBounces.isEmpty());
        EXPECT_EQ(mail.sender, u"Taro@Example.jp"_qs);
        EXPECT_EQ(mail.subject, c.decoded) << c.subject.constData();
    }
}

// The To and Cc mailboxes: what a request to stop was addressed to.
TEST(ReturnedMailTest, AMailNamesTheMailboxesItWentTo)
{
    struct Case {
        QByteArray fields;
        QStringList mailboxes;
    };
    // Commas and brackets inside quotes or a comment do not split or name a mailbox. A group gives
    // its members without its name, so an empty group gives none. Repeated To fields add up, and
    // Cc follows To in the list.
    const Case cases[] = {
        {"To: news@example.jp\r\n", {u"news@example.jp"_qs}},
        {"To: \"Doe, John <x@y>\" <news@example.jp>, b@example.jp (comment, with <c@d>)\r\n",
         {u"news@example.jp"_qs, u"b@example.jp"_qs}},
        {"To: =?UTF-8?B?5pys?= <news@example.jp>\r\nCc: c@example.jp\r\n", {u"news@example.jp"_qs, u"c@example.jp"_qs}},
        {"To: readers: a@example.jp, b@example.jp;, d@example.jp\r\n",
         {u"a@example.jp"_qs, u"b@example.jp"_qs, u"d@example.jp"_qs}},
        {"To: undisclosed-recipients:;\r\n", {}},
        {"To: a@example.jp\r\nTo: e@example.jp\r\n", {u"a@example.jp"_qs, u"e@example.jp"_qs}},
        {"To: a@example.jp,\r\n  f@example.jp\r\n", {u"a@example.jp"_qs, u"f@example.jp"_qs}},
    };
    for (const Case& c : cases) {
        const QByteArray message = "From: t@example.jp\r\n" + c.fields + "Subject: s\r\n\r\nbody\r\n";
        const ReturnedMail mail = ReadReturnedMail(message);
        EXPECT_EQ(mail.recipients.join(u' ').toStdString(), c.mailboxes.join(u' ').toStdString()) << c.fields.constData();
    }
    // The loop includes 1000, so there are 1001 mailboxes. Such a mail is refused as a whole, so
    // no caller gets a list that was cut short.
    QByteArray many = "From: t@example.jp\r\nTo: ";
    for (int i = 0; i <= 1000; ++i)
        many += "a" + QByteArray::number(i) + "@example.jp, ";
    many += "\r\n\r\nbody\r\n";
    EXPECT_THROW(ReadReturnedMail(many), ReturnedMailError);
}

TEST(ReturnedMailTest, WhatCannotBeReadIsRefusedWithAReason)
{
    // Each round's boundary line opens a part, and the next round's Content-Type is that part's
    // header, so 20 multiparts lie inside one another. None is closed.
    QByteArray deep = "From: a@example.jp\r\n";
    for (int i = 0; i < 20; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b"
                + QByteArray::number(i) + "\r\n";
    // These 300 parts stand side by side, so they meet the limit on their number and not the one
    // on depth.
    QByteArray manyParts = "From: a@example.jp\r\nContent-Type: multipart/mixed; boundary=p\r\n\r\n";
    for (int i = 0; i < 300; ++i)
        manyParts += "--p\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    // The body alone has the permitted size, so the 22 bytes of header and blank line take the
    // mail over the limit.
    const QByteArray huge = "From: a@example.jp\r\n\r\n" + QByteArray(kMaxReturnedMailBytes, 'x');

    struct Case {
        const char* name;
        QByteArray mail;
        QString reason;
    };
    const Case cases[] = {
        {"no header", "\r\njust a body\r\n", u"ヘッダーがありません"_qs},
        {"multipart without boundary", "From: a@example.jp\r\nContent-Type: multipart/report\r\n\r\nx\r\n",
         u"boundary"_qs},
        {"nested too deep", deep, u"入れ子が深すぎます"_qs},
        {"too many parts", manyParts, u"部分が多すぎます"_qs},
        {"too large", huge, u"大きすぎます"_qs},
    };
    for (const Case& c : cases) {
        // The catch block gives access to the text, which EXPECT_THROW would not. If reading
        // succeeds, ADD_FAILURE marks the case as failed and the remaining cases still run.
        try {
            ReadReturnedMail(c.mail);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ReturnedMailError& e) {
            EXPECT_TRUE(e.text().startsWith(u"返送メールを読めません: "_qs)) << c.name;
            EXPECT_TRUE(e.text().contains(c.reason)) << c.name << ": " << e.text().toStdString();
        }
    }
}

// A report as a real relay writes it, for a message sent the way the program sends: two
// of three recipients no longer exist.
TEST(ReturnedMailTest, TheReportAPostfixRelayWritesIsRead)
{
    test::PostfixRelay relay;
    // The To field is an empty group, so the recipients stand only in the envelope handed to
    // send(). The Message-ID and List-Id are what must come back in the report.
    const QByteArray original =
        "From: =?ISO-2022-JP?B?GyRCRVFDZhsoQg==?= <news@example.test>\r\n"
        "To: =?ISO-2022-JP?B?GyRCRklcVDNGMGwbKEI=?= :;\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCRVFDZhsoQg==?=\r\n"
        "Message-ID: <20261216051200.1.7@example.test>\r\n"
        "List-Id: =?ISO-2022-JP?B?GyRCRVFDZhsoQg==?= <7.a1b2c3.list.example.test>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\nhello\r\n";
    SmtpOptions options;
    options.host = u"127.0.0.1"_qs;
    options.port = relay.port();
    SmtpClient client(options);
    client.open();
    // The sender's own mailbox is also a recipient. It therefore gets two mails: the delivered
    // copy, and the report, which goes to the envelope sender.
    const SmtpSendResult sent = client.send(
        u"news@example.test"_qs, {u"news@example.test"_qs, u"nobody@example.test"_qs, u"gone@example.test"_qs}, original);
    // This holds although two recipients do not exist: the relay accepts them first and reports
    // the failure by mail.
    ASSERT_TRUE(sent.sent);

    QList<ReturnedMail> bounces;
    // Nothing here depends on which of the two mails comes first; isBounce separates the report
    // from the delivered copy.
    for (const QByteArray& message : relay.delivered(u"news"_qs, 2)) {
        const ReturnedMail mail = ReadReturnedMail(message);
        if (mail.isBounce)
            bounces << mail;
    }
    // One report covers both failed recipients. Their order in it is the relay's, hence the sort
    // before comparing.
    ASSERT_EQ(bounces.size(), 1);
    QStringList addresses = Addresses(bounces.first());
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{u"gone@example.test 5.1.1"_qs, u"nobody@example.test 5.1.1"_qs}));
    EXPECT_EQ(bounces.first().originalMessageId, u"<20261216051200.1.7@example.test>"_qs);
    EXPECT_EQ(bounces.first().originalListId, u"7.a1b2c3.list.example.test"_qs);
}

// The mailbox a relay bounced to, read over POP3: every message once with a lasting name,
// and removed only by a session that ends with QUIT.
TEST(ReturnedMailTest, APop3MailboxIsReadAndEmptiedOnlyAtQuit)
{
    test::PostfixRelay relay;
    SmtpOptions smtp;
    smtp.host = u"127.0.0.1"_qs;
    smtp.port = relay.port();
    SmtpClient client(smtp);
    client.open();
    // SMTP and POP3 both put a second dot before a line that starts with one, and the receiver
    // takes it off again. The line .dot comes back unchanged only if both steps are done on both
    // ways.
    const QByteArray message = "From: news@example.test\r\nSubject: hello\r\nMessage-ID: <1@example.test>\r\n\r\n.dot\r\n";
    ASSERT_TRUE(client.send(u"news@example.test"_qs, {u"news@example.test"_qs, u"nobody@example.test"_qs}, message).sent);
    // The POP3 server reads the relay's own mail directory, so the delivered copy and the bounce
    // both have to be there before a session lists them.
    relay.delivered(u"news"_qs, 2);
    test::Pop3TestServer pop(u"news"_qs, u"secret"_qs, relay.mailRoot());
    Pop3Options options;
    options.host = u"127.0.0.1"_qs;
    options.port = pop.port();
    options.user = u"news"_qs;
    options.password = u"secret"_qs;

    QList<Pop3Message> first;
    {
        // The block ends this session before the next one opens, since POP3 locks a mailbox for
        // one session at a time.
        Pop3Mailbox mailbox(options);
        mailbox.open();
        first = mailbox.messages();
        ASSERT_EQ(first.size(), 2);
        int bounces = 0;
        for (const Pop3Message& m : first) {
            EXPECT_FALSE(m.uid.isEmpty());
            const QByteArray bytes = mailbox.retrieve(m, kMaxReturnedMailBytes);
            // The listed size counts the message without the doubled dots, so a dot left in or a
            // byte lost would break the equality.
            EXPECT_EQ(qint64(bytes.size()), m.size);
            const ReturnedMail mail = ReadReturnedMail(bytes);
            if (mail.isBounce) {
                ++bounces;
                EXPECT_EQ(mail.originalMessageId, u"<1@example.test>"_qs);
            } else {
                EXPECT_TRUE(bytes.endsWith("\r\n\r\n.dot\r\n")) << bytes.right(20).toStdString();
            }
        }
        EXPECT_EQ(bounces, 1);
        // Past the limit: refused, left on the server.
        EXPECT_THROW(mailbox.retrieve(first.first(), 10), MailError);
    }
    {
        // POP3 only marks a message on removal; the deletion happens when the session ends with
        // QUIT. A connection that breaks midway thus leaves the mail to be read again.
        Pop3Mailbox mailbox(options);
        mailbox.open();
        mailbox.remove(mailbox.messages().first());
        // destroyed without QUIT: nothing is removed
    }
    {
        Pop3Mailbox mailbox(options);
        mailbox.open();
        const QList<Pop3Message> again = mailbox.messages();
        // Both messages are still there, and the first has the uid it had in the first session, so
        // a uid recognises a message across sessions.
        ASSERT_EQ(again.size(), 2);
        EXPECT_EQ(again.first().uid, first.first().uid);
        mailbox.remove(again.first());
        mailbox.quit();
    }
    Pop3Mailbox mailbox(options);
    mailbox.open();
    // Message numbers are given anew in each session, so the one left is identified by its uid: it
    // was the second in the first session.
    const QList<Pop3Message> left = mailbox.messages();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().uid, first.last().uid);
    mailbox.quit();
}
