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
        {{u"Group"_qs, QString()}, "\"Group\" :;"},  // the To of group sending: a group, no members
        {{u"読者各位"_qs, QString()}, "=?ISO-2022-JP?B?GyRCRkk8VDNGMEwbKEI=?= :;"},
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

// The To of group sending names nobody: readers must see an empty group (not "name <>",
// which is no address), and the list fields must read back as set, in both charsets.
TEST(MailMessageTest, GroupToAndListFieldsReadBack)
{
    const struct {
        QString atena;
        QString listName;
        MailCharset charset;
    } cases[] = {
        {u"読者各位"_qs, u"週刊ヨルカナ"_qs, MailCharset::Iso2022jp},
        {u"𠮷田ファンの皆様"_qs, u"週刊𠮷田"_qs, MailCharset::Utf8},
        {u"Readers, all"_qs, u"Weekly"_qs, MailCharset::Iso2022jp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atena.toStdString());
        MailMessage message;
        message.setFrom({u"発行者"_qs, u"mag@example.com"_qs});
        message.setTo({{c.atena, QString()}});
        message.setSubject(u"件名"_qs);
        message.setBody(u"本文"_qs);
        message.setListFields({c.listName, u"3.a1b2.list.example.com"_qs,
                               {u"mailto:mag@example.com?subject=unsubscribe%203-7-00ff"_qs,
                                u"https://example.com/stop?t=3-7-00ff"_qs},
                               true});
        ASSERT_EQ(message.charset(), c.charset);
        const QByteArray raw = message.bytes();
        const QJsonObject mail = ReadWithPython(raw);
        EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
        EXPECT_EQ(mail[u"to"].toArray(), QJsonArray());
        EXPECT_EQ(mail[u"to_groups"].toArray(), (QJsonArray{QJsonArray{c.atena, 0}})) << raw.toStdString();
        EXPECT_EQ(mail[u"list_id"].toString(), c.listName + u" <3.a1b2.list.example.com>") << raw.toStdString();
        EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                  (QJsonArray{u"mailto:mag@example.com?subject=unsubscribe%203-7-00ff"_qs,
                              u"https://example.com/stop?t=3-7-00ff"_qs}));
        EXPECT_EQ(mail[u"list_unsubscribe_post"].toString(), u"List-Unsubscribe=One-Click"_qs);
    }
    {
        // Without list fields nothing of them is written.
        MailMessage message;
        message.setFrom({QString(), u"mag@example.com"_qs});
        message.setSubject(u"s"_qs);
        message.setBody(u"b"_qs);
        EXPECT_FALSE(message.bytes().contains("List-"));
    }
}

TEST(MailMessageTest, ListValuesThatWouldBreakTheirFieldAreRefused)
{
    const ListFields refused[] = {
        {QString(), u"a b.example"_qs, {}, false},
        {QString(), u"a>.example"_qs, {}, false},
        {QString(), u"ok.example"_qs, {u"https://x.example/a b"_qs}, false},
        {QString(), u"ok.example"_qs, {u"https://x.example/>, <mailto:evil@x"_qs}, false},
        {QString(), u"ok.example"_qs, {u"https://x.example/\r\nBcc: a@b"_qs}, false},
        {QString(), u"ok.example"_qs, {u"https://例え.jp/"_qs}, false},
        {u"name\u0001"_qs, u"ok.example"_qs, {}, false},
    };
    for (const ListFields& f : refused) {
        MailMessage message;
        EXPECT_THROW(message.setListFields(f), MailError) << f.id.toStdString() << f.unsubscribe.join(u' ').toStdString();
    }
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

// The tag every Message-ID of an issue starts with; what could break the id is refused.
TEST(MailMessageTest, MessageIdsCarryTheirTag)
{
    MailMessage message;
    message.setFrom({QString(), u"news@example.jp"_qs});
    message.setBody(u"b"_qs);
    message.setMessageIdTag(u"m3.i12"_qs);
    const QJsonObject read = ReadWithPython(message.bytes());
    const QString id = read[u"message_id"].toString();
    EXPECT_TRUE(QRegularExpression(u"^<m3\\.i12\\.[0-9a-f]{32}@example\\.jp>$"_qs).match(id).hasMatch())
        << id.toStdString();
    for (const QString& bad : {u"m3 i12"_qs, u".m3"_qs, u"m3."_qs, u"m3..i12"_qs, u"m3@i12"_qs, u"m3>i"_qs, u"山"_qs}) {
        MailMessage other;
        EXPECT_THROW(other.setMessageIdTag(bad), MailError) << bad.toStdString();
    }
}

}  // namespace
