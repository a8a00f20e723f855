// The one message builder, read back by Python's email package as a mail reader would.

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "support/MailServers.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

QJsonArray Pair(const QString& name, const QString& address)
{
    return QJsonArray{name, address};
}

TEST(MailMessageTest, ReadersSeeWhatWasBuilt)
{
    MailMessage message;
    message.setFrom({u"山田 太郎"_qs, u"taro@example.com"_qs});
    message.setTo({{u"Yamada, Taro"_qs, u"reader@example.org"_qs}});
    message.setSubject(u"ヨルカナ送信テスト"_qs);
    message.setBody(u"テストメールを送信しました\r\n二行目"_qs);
    const QByteArray raw = message.bytes();
    const QJsonObject mail = ReadWithPython(raw);

    EXPECT_EQ(mail[u"from"].toArray(), QJsonArray{Pair(u"山田 太郎"_qs, u"taro@example.com"_qs)});
    EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"Yamada, Taro"_qs, u"reader@example.org"_qs)});
    EXPECT_EQ(mail[u"subject"].toString(), u"ヨルカナ送信テスト"_qs);
    EXPECT_EQ(mail[u"body"].toString(), u"テストメールを送信しました\r\n二行目\r\n"_qs);
    EXPECT_EQ(mail[u"mime_version"].toString(), u"1.0"_qs);
    EXPECT_EQ(mail[u"content_type"].toString(), u"text/plain"_qs);
    EXPECT_EQ(mail[u"charset"].toString(), u"iso-2022-jp"_qs);
    EXPECT_EQ(mail[u"transfer_encoding"].toString().toLower(), u"base64"_qs);
    EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
    EXPECT_FALSE(mail[u"headers"].toArray().contains(u"Bcc"_qs));
    EXPECT_TRUE(QRegularExpression(u"^<[0-9a-f]{32}@example\\.com>$"_qs).match(mail[u"message_id"].toString()).hasMatch())
        << mail[u"message_id"].toString().toStdString();
    // Everything on the wire is 7-bit with CR LF line ends, Base64 lines of 76.
    for (char c : raw)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(raw.count("\n"), raw.count("\r\n"));
}

TEST(MailMessageTest, DisplayNamesStayOneAddress)
{
    // Each name must come back whole as the one address of its field.
    const QString names[] = {
        u"Yamada, Taro"_qs,          // a comma would split the field
        u"\"a\" <b@evil.example>"_qs,  // quotes and brackets
        u"back\\slash"_qs,
        u"山田, 太郎"_qs,              // encoded words beside a comma
        u"ABC日本 <x@y>"_qs,
        u"ABC日本"_qs,                 // an encoded word touching other text
        u"日本ABC 山田"_qs,
        u"ﾃｽﾄ"_qs,
        u"plain"_qs,
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        MailMessage message;
        message.setFrom({name, u"from@example.com"_qs});
        message.setTo({{name, u"to@example.com"_qs}});
        message.setSubject(u"s"_qs);
        message.setBody(u"b"_qs);
        const QJsonObject mail = ReadWithPython(message.bytes());
        const QString expected = name == u"ﾃｽﾄ" ? u"テスト"_qs : name;  // half-width kana travel full-width
        EXPECT_EQ(mail[u"from"].toArray(), QJsonArray{Pair(expected, u"from@example.com"_qs)});
        EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(expected, u"to@example.com"_qs)});
    }
}

TEST(MailMessageTest, FieldsWithoutNames)
{
    const struct {
        MailAddress address;
        QByteArray field;
    } cases[] = {
        {{QString(), u"a@example.com"_qs}, "<a@example.com>"},
        {{u"Group"_qs, QString()}, "\"Group\" <>"},  // the display-only To of group sending
        {{QString(), QString()}, ""},
        {{u"line\r\nbreak"_qs, u"a@example.com"_qs}, "\"line break\" <a@example.com>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAddress(c.address), c.field);

    MailMessage message;
    message.setFrom({QString(), u"a@example.com"_qs});
    message.setTo({{QString(), QString()}});
    message.setSubject(u"s"_qs);
    message.setBody(u"b"_qs);
    EXPECT_FALSE(message.bytes().contains("\r\nTo:"));
}

TEST(MailMessageTest, ControlCharactersAreRefused)
{
    for (const QString& bad : {u"a\u0000b"_qs, u"a\u001bb"_qs, u"a\u007fb"_qs}) {
        EXPECT_THROW(FormatAddress({bad, u"a@example.com"_qs}), MailError);
        EXPECT_THROW(FormatAddress({QString(), u"a@example.com"_qs + bad}), MailError);
    }
    EXPECT_THROW(FormatAddress({QString(), u"a@example.com\r\nBcc: x@y"_qs}), MailError);
    MailMessage message;
    message.setSubject(u"one\r\nBcc: x@example.com"_qs);
    message.setBody(u"b"_qs);
    const QByteArray raw = message.bytes();
    EXPECT_FALSE(raw.contains("\r\nBcc"));
    EXPECT_EQ(ReadWithPython(raw)[u"subject"].toString(), u"one Bcc: x@example.com"_qs);
}

TEST(MailMessageTest, DateInTheMomentsZone)
{
    const QDateTime tokyo(QDate(2026, 12, 15), QTime(9, 6, 48), Qt::OffsetFromUTC, 9 * 3600);
    EXPECT_EQ(MessageDate(tokyo), QByteArray("Tue, 15 Dec 2026 09:06:48 +0900"));
    const QDateTime west(QDate(2009, 4, 1), QTime(23, 0, 5), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60));
    EXPECT_EQ(MessageDate(west), QByteArray("Wed, 1 Apr 2009 23:00:05 -0330"));
}

TEST(MailMessageTest, MessageIdsAreFreshAndAtTheSendersDomain)
{
    EXPECT_NE(NewMessageId(u"a@example.com"_qs), NewMessageId(u"a@example.com"_qs));
    EXPECT_TRUE(NewMessageId(u"a@mail.example.co.jp"_qs).endsWith("@mail.example.co.jp>"));
    EXPECT_TRUE(NewMessageId(u"no-domain"_qs).endsWith("@localhost>"));
    EXPECT_TRUE(NewMessageId(u"a@bad domain>"_qs).endsWith("@localhost>"));
}

}  // namespace
