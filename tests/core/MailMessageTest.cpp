// The one message builder, read back as mail readers read it: by Python's email package,
// and by the charset decoders of glibc and of Node (MailWireText.h).

#include "MailWireText.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "support/MailServers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Builds messages with MailMessage, hands the serialised bytes to ReadWithPython and compares the
// JSON it returns with what was set, so the encoding is judged by an independent parser. Pair
// makes the [name, address] entry used in the JSON's from and to arrays. The smaller builders,
// FormatAddress, MessageDate and NewMessageId, are also called directly where the exact bytes
// matter. Values that cannot be written without breaking a field must raise MailError, while line
// breaks in names and subjects are flattened to a space.
QJsonArray Pair(const QString& name, const QString& address)
{
    return QJsonArray{name, address};
}

// Characters CP932 keeps in two Unicode forms come back in either: they are one character.
QString OneForm(QString text)
{
    static const std::pair<char16_t, char16_t> pairs[] = {
        {u'〜', u'～'}, {u'−', u'－'}, {u'‖', u'∥'}, {u'—', u'―'}, {u'¢', u'￠'},
        {u'£', u'￡'},  {u'¬', u'￢'}, {u'¥', u'￥'}, {u'‾', u'￣'},
    };
    for (const auto& [one, other] : pairs)
        text.replace(QChar(other), QChar(one));
    return text;
}

// The texts of one message: what the publisher wrote and what a reader shows.
struct ReadBack {
    QString from, to, subject, body;
};

// Every reader of the three reads subject, names and body of the message exactly; every
// header line keeps within 78 characters.
void ExpectEveryReaderReads(const QByteArray& raw, const ReadBack& expected, const std::string& what)
{
    SCOPED_TRACE(what);
    for (const QByteArray& line : HeaderLines(raw))
        EXPECT_LE(line.size(), 78) << line.toStdString();
    const ReadBack wanted{OneForm(expected.from), OneForm(expected.to), OneForm(expected.subject),
                          OneForm(expected.body)};

    // Compared as UTF-8, so that a failure shows the text.
    auto expect = [&wanted](const QString& from, const QString& to, const QString& subject, const QString& body,
                            const char* reader) {
        EXPECT_EQ(OneForm(from).toStdString(), wanted.from.toStdString()) << reader;
        EXPECT_EQ(OneForm(to).toStdString(), wanted.to.toStdString()) << reader;
        EXPECT_EQ(OneForm(subject).toStdString(), wanted.subject.toStdString()) << reader;
        EXPECT_EQ(OneForm(body).toStdString(), wanted.body.toStdString()) << reader;
    };
    const QJsonObject mail = ReadWithPython(raw);
    EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
    expect(mail[u"from"].toArray().at(0).toArray().at(0).toString(), mail[u"to"].toArray().at(0).toArray().at(0).toString(),
           mail[u"subject"].toString(), mail[u"body"].toString(), "Python");

    const QList<WireText> texts = {DisplayNameOf(raw, "From"), DisplayNameOf(raw, "To"),
                                   EncodedWordsOf(FieldValue(raw, "Subject")), BodyOf(raw)};
    for (const auto& [reader, name] : {std::pair{WireReader::Glibc, "glibc"}, std::pair{WireReader::Node, "Node"}}) {
        const QStringList read = ReadWireTexts(texts, reader);
        expect(read[0], read[1], read[2], read[3], name);
    }
}

// The texts publishers write, each as subject, sender and addressee name and body, read
// back exactly by Python's email package (its own codecs), glibc's iconv (neomutt and every
// reader built on it) and the WHATWG decoder (browsers, Thunderbird). What ISO-2022-JP
// carries goes as ISO-2022-JP; what it does not, as UTF-8.
TEST(MailMessageTest, EveryReaderReadsWhatWasWritten)
{
    const struct {
        const char* what;
        QString text;
        MailCharset charset;
        QString shown;  // what readers show, when not the text itself
    } cases[] = {
        {"plain JIS X 0208", u"今月のお知らせ：第１号〜「特集」−ヨルカナ"_qs, MailCharset::Iso2022jp, {}},
        {"~ \\ ¥ ‾ after Japanese text", u"日本語のあと ~ と \\ と ¥ と ‾、http://example.jp/~taro/ C:\\yoru ¥1,000"_qs,
         MailCharset::Iso2022jp, {}},
        {"NEC row 13", u"①㈱Ⅰ㍻のお知らせ"_qs, MailCharset::Utf8, {}},
        {"IBM extensions", u"髙﨑德の会"_qs, MailCharset::Utf8, {}},
        {"beyond U+FFFF and an emoji", u"𠮷野家🍚"_qs, MailCharset::Utf8, {}},
        {"half-width katakana", u"ﾃｽﾄｶﾞﾊﾟｰｳﾞ"_qs, MailCharset::Iso2022jp, u"テストガパーヴ"_qs},
        {"a 40-character name, folded into several words", u"夜加奈出版週刊ヨルカナ通信編集部第二課担当山田太郎花子次郎三郎四郎五郎六郎七郎様"_qs,
         MailCharset::Iso2022jp, {}},
    };
    for (const auto& c : cases) {
        MailMessage message;
        message.setFrom({c.text, u"owner@example.jp"_qs});
        message.setTo({{c.text, u"reader@example.jp"_qs}});
        message.setSubject(c.text);
        message.setBody(c.text + u"\r\n二行目"_qs);
        EXPECT_EQ(message.charset(), c.charset) << c.what;
        const QByteArray raw = message.bytes();
        EXPECT_TRUE(raw.contains(c.charset == MailCharset::Utf8 ? "charset=\"UTF-8\"" : "charset=\"ISO-2022-JP\""));
        for (char b : raw)
            ASSERT_LT(static_cast<unsigned char>(b), 0x80) << c.what;
        const QString shown = c.shown.isEmpty() ? c.text : c.shown;
        ExpectEveryReaderReads(raw, {shown, shown, shown, shown + u"\r\n二行目\r\n"_qs}, c.what);
    }
}

// With the magazine's UTF-8 choice off, 機種依存文字 stay in ISO-2022-JP as CP932's codes:
// the WHATWG decoder reads them, and readers on glibc or Python's codec refuse them.
TEST(MailMessageTest, WithoutUtf8MachineCharactersReachTheReadersThatDecodeThem)
{
    MailMessage message;
    message.setUtf8WhenNeeded(false);
    message.setFrom({u"髙﨑①"_qs, u"owner@example.jp"_qs});
    message.setSubject(u"①㈱Ⅰ髙﨑德"_qs);
    message.setBody(u"①㈱Ⅰ髙﨑德"_qs);
    ASSERT_EQ(message.charset(), MailCharset::Iso2022jp);
    const QByteArray raw = message.bytes();
    const QList<WireText> texts = {DisplayNameOf(raw, "From"), EncodedWordsOf(FieldValue(raw, "Subject")), BodyOf(raw)};
    EXPECT_EQ(ReadWireTexts(texts, WireReader::Node),
              (QStringList{u"髙﨑①"_qs, u"①㈱Ⅰ髙﨑德"_qs, u"①㈱Ⅰ髙﨑德\r\n"_qs}));
    for (const QString& read : ReadWireTexts(texts, WireReader::Glibc))
        EXPECT_EQ(read, kRefused);
}

// Text that looks like an encoded word is no encoded word: readers would show "日" for it,
// so it goes encoded itself, in a subject and in a name, in either charset.
TEST(MailMessageTest, TextThatLooksEncodedReadsBackAsWritten)
{
    for (const QString& text : {u"=?UTF-8?B?5pel?="_qs, u"Re: =?ISO-2022-JP?B?GyRCRnwbKEI=?= 日本"_qs,
                                u"𠮷 =?UTF-8?B?5pel?="_qs}) {
        SCOPED_TRACE(text.toStdString());
        MailMessage message;
        message.setFrom({text, u"owner@example.jp"_qs});
        message.setTo({{text, u"reader@example.jp"_qs}});
        message.setSubject(text);
        message.setBody(u"本文"_qs);
        const QJsonObject mail = ReadWithPython(message.bytes());
        EXPECT_EQ(mail[u"subject"].toString().toStdString(), text.toStdString());
        EXPECT_EQ(mail[u"from"].toArray().at(0).toArray().at(0).toString().toStdString(), text.toStdString());
        EXPECT_EQ(mail[u"to"].toArray().at(0).toArray().at(0).toString().toStdString(), text.toStdString());
    }
}

TEST(MailMessageTest, ReadersSeeWhatWasBuilt)
{
    MailMessage message;
    message.setFrom({u"山田 太郎"_qs, u"taro@example.com"_qs});
    message.setTo({{u"Yamada, Taro"_qs, u"reader@example.org"_qs}});
    message.setSubject(u"ヨルカナ送信テスト"_qs);
    message.setBody(u"テストメールを送信しました\r\n二行目"_qs);
    // The same bytes serve the Python reader and the raw checks at the end, so both judge one
    // message.
    const QByteArray raw = message.bytes();
    const QJsonObject mail = ReadWithPython(raw);

    EXPECT_EQ(mail[u"from"].toArray(), QJsonArray{Pair(u"山田 太郎"_qs, u"taro@example.com"_qs)});
    EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"Yamada, Taro"_qs, u"reader@example.org"_qs)});
    EXPECT_EQ(mail[u"subject"].toString(), u"ヨルカナ送信テスト"_qs);
    // The body was set without a final line break. The builder ends the last line itself, hence
    // the extra CR LF here.
    EXPECT_EQ(mail[u"body"].toString(), u"テストメールを送信しました\r\n二行目\r\n"_qs);
    EXPECT_EQ(mail[u"mime_version"].toString(), u"1.0"_qs);
    EXPECT_EQ(mail[u"content_type"].toString(), u"text/plain"_qs);
    EXPECT_EQ(mail[u"charset"].toString(), u"iso-2022-jp"_qs);
    EXPECT_EQ(mail[u"transfer_encoding"].toString().toLower(), u"base64"_qs);
    EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
    EXPECT_FALSE(mail[u"headers"].toArray().contains(u"Bcc"_qs));
    // The id takes its domain from the From address, and the part before it is 32 lower-case hex
    // digits.
    EXPECT_TRUE(QRegularExpression(u"^<[0-9a-f]{32}@example\\.com>$"_qs).match(mail[u"message_id"].toString()).hasMatch())
        << mail[u"message_id"].toString().toStdString();
    // Everything on the wire is 7-bit with CR LF line ends, Base64 lines of 76.
    for (char c : raw)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // Equal counts mean that no LF stands without a CR before it.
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
    // The same name goes into From and To, since both fields must quote or encode it. A name that
    // was split at its comma would come back as more than one entry and fail the comparison.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        MailMessage message;
        message.setFrom({name, u"from@example.com"_qs});
        message.setTo({{name, u"to@example.com"_qs}});
        message.setSubject(u"s"_qs);
        message.setBody(u"b"_qs);
        const QJsonObject mail = ReadWithPython(message.bytes());
        // ISO-2022-JP as used in mail has no half-width katakana, so the three characters come
        // back as their full-width forms.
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
        // Long values fold: the name before the id, each URI on a line of its own. Only a
        // URI longer than a line makes one longer: the brackets must keep it whole.
        const QString longUri = u"mailto:news-letter@magazine.example.co.jp?subject=unsubscribe%203-7-"_qs
            + QString(32, u'f');
        MailMessage message;
        message.setFrom({u"夜加奈出版週刊ヨルカナ通信編集部第二課担当山田太郎花子次郎三郎四郎五郎六郎七郎様"_qs,
                         u"news-letter@magazine.example.co.jp"_qs});
        message.setTo({{u"週刊ヨルカナ通信をお読みの読者の皆様へ、いつもありがとうございます"_qs, QString()}});
        message.setSubject(u"件名"_qs);
        message.setBody(u"本文"_qs);
        message.setListFields({u"週刊ヨルカナ通信 夜加奈出版 編集部"_qs, u"3.a1b2c3d4e5f60718.list.magazine.example.co.jp"_qs,
                               {longUri, u"https://magazine.example.co.jp/stop?t=3-7-0123456789abcdef"_qs}, true});
        const QByteArray raw = message.bytes();
        for (const QByteArray& line : HeaderLines(raw))
            EXPECT_TRUE(line.size() <= 78 || line.trimmed() == "<" + longUri.toLatin1() + ">,") << line.toStdString();
        const QJsonObject mail = ReadWithPython(raw);
        EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
        EXPECT_EQ(mail[u"list_id"].toString(),
                  u"週刊ヨルカナ通信 夜加奈出版 編集部 <3.a1b2c3d4e5f60718.list.magazine.example.co.jp>"_qs);
        EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                  (QJsonArray{longUri, u"https://magazine.example.co.jp/stop?t=3-7-0123456789abcdef"_qs}));
        EXPECT_EQ(mail[u"to_groups"].toArray(),
                  (QJsonArray{QJsonArray{u"週刊ヨルカナ通信をお読みの読者の皆様へ、いつもありがとうございます"_qs, 0}}))
            << QJsonDocument(mail[u"to_groups"].toArray()).toJson().toStdString() << raw.toStdString();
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
    // Ids and links are written between angle brackets. A space or > would end or damage the
    // value, ">, <" would add a second link, and CR LF would start another header field. Links
    // must also be ASCII, and the list name may hold no control character.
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
        // The refusal comes from the setter itself, before any bytes are built.
        EXPECT_THROW(message.setListFields(f), MailError) << f.id.toStdString() << f.unsubscribe.join(u' ').toStdString();
    }
}

TEST(MailMessageTest, ControlCharactersAreRefused)
{
    // ESC matters most here: it introduces the charset switches of ISO-2022-JP, so a raw one in a
    // name could change how the following text is read.
    for (const QString& bad : {u"a\u0000b"_qs, u"a\u001bb"_qs, u"a\u007fb"_qs}) {
        EXPECT_THROW(FormatAddress({bad, u"a@example.com"_qs}), MailError);
        EXPECT_THROW(FormatAddress({QString(), u"a@example.com"_qs + bad}), MailError);
    }
    // An address is stricter than a name: CR LF is refused here, where a display name gets a space
    // instead.
    EXPECT_THROW(FormatAddress({QString(), u"a@example.com\r\nBcc: x@y"_qs}), MailError);
    MailMessage message;
    message.setSubject(u"one\r\nBcc: x@example.com"_qs);
    message.setBody(u"b"_qs);
    const QByteArray raw = message.bytes();
    EXPECT_FALSE(raw.contains("\r\nBcc"));
    // The whole CR LF pair turns into one space, so the would-be header stays as harmless text
    // within the subject.
    EXPECT_EQ(ReadWithPython(raw)[u"subject"].toString(), u"one Bcc: x@example.com"_qs);
}

TEST(MailMessageTest, DateInTheMomentsZone)
{
    const QDateTime tokyo(QDate(2026, 12, 15), QTime(9, 6, 48), Qt::OffsetFromUTC, 9 * 3600);
    EXPECT_EQ(MessageDate(tokyo), QByteArray("Tue, 15 Dec 2026 09:06:48 +0900"));
    // The offset is -12600 seconds, which must print as -0330: the sign applies to the whole, with
    // hours and minutes split after it. The day of the month has no leading zero.
    const QDateTime west(QDate(2009, 4, 1), QTime(23, 0, 5), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60));
    EXPECT_EQ(MessageDate(west), QByteArray("Wed, 1 Apr 2009 23:00:05 -0330"));
}

TEST(MailMessageTest, MessageIdsAreFreshAndAtTheSendersDomain)
{
    // The same sender twice must give two ids, so the address alone cannot determine the id.
    EXPECT_NE(NewMessageId(u"a@example.com"_qs), NewMessageId(u"a@example.com"_qs));
    EXPECT_TRUE(NewMessageId(u"a@mail.example.co.jp"_qs).endsWith("@mail.example.co.jp>"));
    EXPECT_TRUE(NewMessageId(u"no-domain"_qs).endsWith("@localhost>"));
    // A domain with a space or > would break the id. It is replaced by localhost, as is a missing
    // one, instead of raising an error.
    EXPECT_TRUE(NewMessageId(u"a@bad domain>"_qs).endsWith("@localhost>"));
}

// The tag every Message-ID of an issue starts with; what could break the id is refused.
TEST(MailMessageTest, MessageIdsCarryTheirTag)
{
    MailMessage message;
    message.setFrom({QString(), u"news@example.jp"_qs});
    message.setBody(u"b"_qs);
    // The tag goes before the random part, joined by a dot, and the usual 32 hex digits follow it.
    message.setMessageIdTag(u"m3.i12"_qs);
    const QJsonObject read = ReadWithPython(message.bytes());
    const QString id = read[u"message_id"].toString();
    EXPECT_TRUE(QRegularExpression(u"^<m3\\.i12\\.[0-9a-f]{32}@example\\.jp>$"_qs).match(id).hasMatch())
        << id.toStdString();
    // The tag has to keep the left side of the id a valid dot-separated atom: no empty piece at
    // the start, end or middle, no space, @ or >, and ASCII only.
    for (const QString& bad : {u"m3 i12"_qs, u".m3"_qs, u"m3."_qs, u"m3..i12"_qs, u"m3@i12"_qs, u"m3>i"_qs, u"山"_qs}) {
        MailMessage other;
        EXPECT_THROW(other.setMessageIdTag(bad), MailError) << bad.toStdString();
    }
}

}  // namespace
