// Which charset each message goes in: ISO-2022-JP while ISO-2022-JP carries its text, UTF-8
// as a whole when it does not (with the magazine's choice on); with it off, 機種依存文字 in
// CP932's rows and "?" for characters CP932 lacks. Read back by Python's email package,
// ISO-2022-JP through the CP932 pair rule of the mail readers that decode those rows.

#include "mail/MailMessage.h"
#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

constexpr char16_t kGeta = u'〓';

// "Exactly the text": characters that share one CP932 code count as one. A Linux input
// method types the first of each pair, the CP932 reader gives back the second.
QString SameCp932Code(QString text)
{
    static const std::pair<char16_t, char16_t> pairs[] = {
        {u'〜', u'～'}, {u'‖', u'∥'}, {u'−', u'－'}, {u'—', u'―'}, {u'¢', u'￠'}, {u'£', u'￡'}, {u'¬', u'￢'},
    };
    for (const auto& [typed, read] : pairs)
        text.replace(QChar(typed), QChar(read));
    return text;
}

// User-defined characters travel as the geta mark in either charset.
QString AsSent(QString text)
{
    for (QChar& c : text)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xE757)
            c = QChar(kGeta);
    return text;
}

// What a reader shows for text that went in `charset`.
QString AsRead(const QString& text, const QString& charset)
{
    return charset == u"utf-8" ? AsSent(text) : SameCp932Code(AsSent(text));
}

QString Charset(MailCharset c)
{
    return c == MailCharset::Utf8 ? u"utf-8"_qs : u"iso-2022-jp"_qs;
}

// The texts of the table; `withoutUtf8` is the text as it goes with the UTF-8 choice off.
struct TextCase {
    const char* what;
    QString text;
    MailCharset charset;  // with the choice on
    QString withoutUtf8;
};

const TextCase kTexts[] = {
    // Look-alikes of JIS X 0208 characters, ¥ and ‾: ISO-2022-JP, never UTF-8.
    {"plain Japanese", u"お知らせ〜−¥‾"_qs, MailCharset::Iso2022jp, u"お知らせ〜−¥‾"_qs},
    // NEC row 13 and IBM extensions: UTF-8, or with the choice off in CP932's rows.
    {"機種依存文字", u"髙橋①㈱Ⅰ"_qs, MailCharset::Utf8, u"髙橋①㈱Ⅰ"_qs},
    {"a character beyond U+FFFF", u"𠮷田"_qs, MailCharset::Utf8, u"?田"_qs},
    {"an emoji", u"花🌸見"_qs, MailCharset::Utf8, u"花?見"_qs},
    {"Hangul", u"안녕"_qs, MailCharset::Utf8, u"??"_qs},
    {"a combining mark", u"か\u3099"_qs, MailCharset::Utf8, u"か?"_qs},
    {"a user-defined character", u"外字\uE000"_qs, MailCharset::Iso2022jp, u"外字\uE000"_qs},
};

class Silent final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString&) override {}
    void stoppedEarly(const QString&) override {}
};

QList<QByteArray> ReadMessages(const QString& folder)
{
    QList<QByteArray> messages;
    for (const QString& name : QDir(folder).entryList({u"*.eml"_qs}, QDir::Files, QDir::Name)) {
        QFile f(folder + u'/' + name);
        f.open(QIODevice::ReadOnly);
        messages << f.readAll();
    }
    return messages;
}

class MailCharsetTest : public ::testing::Test {
protected:
    TempStore store;
    QTemporaryDir dir;
    Silent reporter;

    void SetUp() override
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行所"_qs;
        record.address = u"owner@example.jp"_qs;
        record.atena = u"読者様"_qs;
        record.fieldNames = DefaultFieldNames();
        InsertMagazine(record);
    }
    static void UseUtf8(bool on) { WriteUtf8WhenNeeded(1, on); }
    static void AddMember(const QString& name, const QString& address)
    {
        MemberValues v;
        v.name = name;
        v.address = address;
        InsertMember(1, v, u"20240101"_qs);
    }
    static void SetSender(const QString& owner, const QString& atena, bool individual)
    {
        Query q;
        q.add(u"update Magzine set Owner = :owner, Atena = :atena, UseUserName = :individual where MagIdx = 1"_qs);
        q.bind(u":owner"_qs, owner);
        q.bind(u":atena"_qs, atena);
        q.bind(u":individual"_qs, individual ? 1 : 0);
        q.execute();
    }
    // The messages a dry run of the issue writes, in sending order.
    QList<QByteArray> DryRun(const QString& subject, const QString& body)
    {
        const QString folder = dir.path() + u"/run" + QString::number(++runs_);
        QDir().mkpath(folder);
        DryRunIssue(1, BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames()).clause, subject, body,
                    DryRunChannelFactory(folder), reporter);
        return ReadMessages(folder);
    }

private:
    int runs_ = 0;
};

// A message's texts as the publisher wrote them (after personalisation) and what it must
// go as.
struct Expected {
    QString from, to, subject, body;
    QString charset;
    std::string trace;
};

void ExpectReadBack(const QList<QByteArray>& raws, const QList<Expected>& expected)
{
    ASSERT_EQ(raws.size(), expected.size());
    const QList<QJsonObject> mails = ReadAllWithPython(raws, Iso2022jpReader::Cp932Rows);
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QJsonObject& mail = mails[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.trace);
        const QString charset = mail[u"charset"].toString();
        EXPECT_EQ(charset, e.charset);
        EXPECT_EQ(mail[u"high_bytes"].toInt(), 0) << "mail is 7-bit in either charset";
        for (const QJsonValue& defect : mail[u"defects"].toArray())
            ADD_FAILURE() << defect.toString().toStdString() << "\n" << raws[i].toStdString();
        EXPECT_EQ(mail[u"from"].toArray(), (QJsonArray{QJsonArray{AsRead(e.from, charset), u"owner@example.jp"_qs}}));
        // A group's To is its addressee name as a group without members.
        const QJsonArray to = mail[u"to"].toArray().isEmpty() ? mail[u"to_groups"].toArray() : mail[u"to"].toArray();
        EXPECT_EQ(to.at(0).toArray().at(0).toString(), AsRead(e.to, charset));
        EXPECT_EQ(mail[u"subject"].toString(), AsRead(e.subject, charset));
        EXPECT_EQ(mail[u"body"].toString(), AsRead(e.body, charset));
    }
}

// Every way of sending, with the choice on and off: the message of each member holds
// exactly the personalised text, in the charset its text needs.
TEST_F(MailCharsetTest, EachMessageReadsBackAsWrittenInTheCharsetItsTextNeeds)
{
    for (const TextCase& c : kTexts)
        AddMember(c.text, u"m" + QString::number(&c - kTexts) + u"@example.jp");
    for (const bool on : {true, false}) {
        UseUtf8(on);
        auto sent = [on](const TextCase& c) { return on ? c.text : c.withoutUtf8; };
        auto charsetOf = [on](const TextCase& c) { return Charset(on ? c.charset : MailCharset::Iso2022jp); };
        const std::string setting = on ? "UTF-8 choice on, " : "UTF-8 choice off, ";

        // Personal: one message per member, decided by the member's own name.
        SetSender(u"発行所"_qs, u"読者様"_qs, false);
        QList<Expected> personal;
        for (const TextCase& c : kTexts)
            personal << Expected{u"発行所"_qs, u"読者様"_qs, u"お知らせ"_qs, sent(c) + u"様\r\n本文\r\n", charsetOf(c),
                                 setting + "personal: " + c.what};
        ExpectReadBack(DryRun(u"お知らせ"_qs, u"[member name]様\r\n本文"_qs), personal);

        // Individual and group: the text in every part the publisher writes.
        for (const bool individual : {true, false}) {
            for (const TextCase& c : kTexts) {
                SetSender(c.text + u" 発行所", c.text + u" 読者様", individual);
                const Expected e{sent(c) + u" 発行所", sent(c) + u" 読者様", u"号外 " + sent(c),
                                 sent(c) + u"\r\n二行目\r\n", charsetOf(c),
                                 setting + (individual ? "individual: " : "group: ") + c.what};
                const QList<Expected> expected(individual ? qsizetype(std::size(kTexts)) : 1, e);
                ExpectReadBack(DryRun(u"号外 " + c.text, c.text + u"\r\n二行目"), expected);
            }
        }
    }
}

// A message ISO-2022-JP carries is the same with the choice on as with it off, byte for
// byte but its Message-ID.
TEST_F(MailCharsetTest, MessagesIso2022jpCarriesDoNotChange)
{
    const QString texts[] = {u"今月のお知らせ"_qs, u"〜−¥‖—¢£¬‾"_qs, u"ｶﾀｶﾅ"_qs, u"外字\uE000"_qs, u"∵≒∪ ￢"_qs};
    const QRegularExpression messageId(u"Message-ID: [^\r]*\r\n"_qs);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QByteArray built[2];
        for (const bool on : {true, false}) {
            MailMessage message;
            message.setUtf8WhenNeeded(on);
            message.setFrom({text, u"from@example.jp"_qs});
            message.setTo({{text, u"to@example.jp"_qs}});
            message.setSubject(text);
            message.setBody(text);
            EXPECT_EQ(message.charset(), MailCharset::Iso2022jp);
            const QDateTime moment(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 9 * 3600);
            built[on] = QString::fromLatin1(message.bytes(moment)).remove(messageId).toLatin1();
        }
        EXPECT_EQ(built[true], built[false]);
        EXPECT_TRUE(built[true].contains("charset=\"ISO-2022-JP\""));
    }
}

// Long UTF-8 headers fold at 75 columns, and each encoded word holds whole characters:
// a word decodes on its own, so no UTF-8 sequence or surrogate pair is ever cut.
TEST_F(MailCharsetTest, Utf8HeadersFoldBetweenCharacters)
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += u"𠮷😀한a "_qs + QString::number(i) + u"か\u3099, ";
    QString name = u"Yamada, Jr. "_qs;
    for (int i = 0; i < 12; ++i)
        name += u"𠮷田😀한"_qs;
    MailMessage message;
    message.setFrom({name, u"from@example.jp"_qs});
    message.setTo({{name, u"to@example.jp"_qs}});
    message.setSubject(text);
    message.setBody(text + u"\n" + text + text);
    ASSERT_EQ(message.charset(), MailCharset::Utf8);
    const QByteArray raw = message.bytes();
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    for (const QByteArray& line : raw.left(headerEnd).split('\n'))
        EXPECT_LE(line.chopped(line.endsWith('\r') ? 1 : 0).size(), 75) << line.toStdString();
    const QByteArrayList bodyLines = raw.mid(headerEnd + 4).split('\n');
    for (qsizetype i = 0; i + 2 < bodyLines.size(); ++i)
        EXPECT_EQ(bodyLines[i].size(), 77) << "76 characters and CR";  // every line but the last is full

    static const QRegularExpression word(u"=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="_qs);
    int words = 0;
    for (auto m = word.globalMatch(QString::fromLatin1(raw.left(headerEnd))); m.hasNext(); ++words) {
        const QByteArray utf8 = QByteArray::fromBase64(m.next().captured(1).toLatin1());
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(utf8);
        EXPECT_FALSE(decoder.hasError()) << utf8.toHex().toStdString();
        EXPECT_FALSE(decoded.isEmpty());
    }
    EXPECT_GT(words, 6);

    const QJsonObject mail = ReadWithPython(raw);
    EXPECT_TRUE(mail[u"defects"].toArray().isEmpty());
    EXPECT_EQ(mail[u"subject"].toString(), text.trimmed());
    EXPECT_EQ(mail[u"from"].toArray(), (QJsonArray{QJsonArray{name, u"from@example.jp"_qs}})) << raw.toStdString();
    EXPECT_EQ(mail[u"to"].toArray(), (QJsonArray{QJsonArray{name, u"to@example.jp"_qs}}));
    EXPECT_EQ(mail[u"body"].toString(), QString(text + u"\r\n" + text + text + u"\r\n"));
}

// What the confirmation says before sending: members who get UTF-8 and the characters
// that cause it; with the choice off, 機種依存文字 that stay and "?" for characters CP932
// lacks; user-defined characters that become 〓.
TEST_F(MailCharsetTest, TheConfirmationCountsTheMembersWhoseMessageChanges)
{
    AddMember(u"山田"_qs, u"a@example.jp"_qs);
    AddMember(u"𠮷田"_qs, u"b@example.jp"_qs);
    AddMember(u"김민수"_qs, u"c@example.jp"_qs);
    AddMember(u"外字\uE001"_qs, u"d@example.jp"_qs);
    AddMember(u"𠮷野"_qs, u"no address"_qs);  // gets nothing, so is not counted
    AddMember(u"髙橋"_qs, u"e@example.jp"_qs);
    const QString toChange = u"UTF-8 で送るには、マガジンの設定で「"_qs + Utf8ChoiceCaption() + u"」を選んでください。"_qs;
    const QString userDefined = u"外字（ユーザー定義文字）（\uE001）は受信者に表示できないため「〓」になります（1 人）。"_qs;
    struct Case {
        const char* what;
        bool on;
        QString subject, body;
        QStringList lines;
    };
    const Case cases[] = {
        {"plain: nothing to say", true, u"お知らせ"_qs, u"本文〜−¥"_qs, {}},
        {"personal: only the members whose name ISO-2022-JP lacks", true, u"お知らせ"_qs, u"[member name]様"_qs,
         {u"ISO-2022-JP で読めない文字（𠮷、김、민、수、髙）を含むため、3 人には UTF-8 で送信します"
          u"（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。"_qs,
          userDefined}},
        {"personal, choice off", false, u"お知らせ"_qs, u"[member name]様"_qs,
         {u"機種依存文字（髙）を ISO-2022-JP のまま送ります（1 人）。読者のメールソフトによっては読めません。"_qs,
          u"CP932 にない文字（𠮷、김、민、수）は「?」になります（2 人）。"_qs, toChange, userDefined}},
        {"group: one message for everyone", true, u"お知らせ🎉"_qs, u"本文①"_qs,
         {u"ISO-2022-JP で読めない文字（🎉、①）を含むため、5 人には UTF-8 で送信します"
          u"（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。"_qs}},
        {"group, choice off", false, u"お知らせ"_qs, u"本文①㈱"_qs,
         {u"機種依存文字（①、㈱）を ISO-2022-JP のまま送ります（5 人）。読者のメールソフトによっては読めません。"_qs,
          toChange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseUtf8(c.on);
        const MailForms forms =
            PreviewMailForms(1, BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames()).clause, c.subject, c.body);
        EXPECT_EQ(MailFormLines(forms), c.lines);
    }
}

// The choice is each magazine's: a new magazine starts with the store's default (on
// unless turned off), a magazine made before the choice was a magazine's takes the default
// and is told once, setting it for all reaches every magazine and the next new one, and
// the send worker goes by the magazine's own.
TEST_F(MailCharsetTest, TheChoiceIsEachMagazines)
{
    EXPECT_EQ(SelectInteger(u"select count(*) from CommonTBL where key1 = ?"_qs, kMailCharsetKey), 0);
    EXPECT_TRUE(DefaultUtf8WhenNeeded()) << "a store written before the choice existed";
    EXPECT_TRUE(HasOwnUtf8Choice(1)) << "a magazine added now has its own";
    EXPECT_EQ(Utf8ChoiceNotice(1), QString());

    // A magazine from before: no row of its own.
    ASSERT_TRUE(DeleteCommonRow(kMagazineUtf8Row, 1));
    EXPECT_TRUE(ReadUtf8WhenNeeded(1));
    EXPECT_TRUE(ReadMagazine(1)->utf8WhenNeeded);
    EXPECT_TRUE(Utf8ChoiceNotice(1).contains(Utf8ChoiceCaption()));
    KeepUtf8Choice(1);
    EXPECT_TRUE(HasOwnUtf8Choice(1));
    EXPECT_TRUE(ReadUtf8WhenNeeded(1));
    EXPECT_EQ(Utf8ChoiceNotice(1), QString()) << "told once";

    // One whose publisher had turned the old server setting off keeps it off, untold.
    ASSERT_TRUE(DeleteCommonRow(kMagazineUtf8Row, 1));
    ExecuteSql(u"insert into CommonTBL (key1, key2, int1) values ("_qs + QString::number(kMailCharsetKey) + u", 0, 0)");
    EXPECT_FALSE(ReadUtf8WhenNeeded(1));
    EXPECT_EQ(Utf8ChoiceNotice(1), QString());

    // For all: every magazine and the default.
    MagazineRecord second = test::TestMagazine(u"月刊"_qs, QString());
    second.utf8WhenNeeded = false;
    const int monthly = InsertMagazine(second);
    EXPECT_EQ(WriteUtf8WhenNeededForAll(true), 2);
    EXPECT_TRUE(DefaultUtf8WhenNeeded());
    EXPECT_TRUE(ReadUtf8WhenNeeded(1));
    EXPECT_TRUE(ReadUtf8WhenNeeded(monthly));
    EXPECT_EQ(WriteUtf8WhenNeededForAll(false), 2);
    EXPECT_FALSE(ReadUtf8WhenNeeded(1));
    EXPECT_FALSE(ReadMagazine(monthly)->utf8WhenNeeded);
    DeleteMagazine(monthly);
    EXPECT_FALSE(HasOwnUtf8Choice(monthly));

    // The worker goes by the magazine's own choice.
    AddMember(u"山田"_qs, u"a@example.jp"_qs);
    for (const bool on : {true, false}) {
        UseUtf8(on);
        const QList<QByteArray> sent = DryRun(u"お知らせ"_qs, u"①のお知らせ"_qs);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first().contains(on ? "charset=\"UTF-8\"" : "charset=\"ISO-2022-JP\"")) << on;
    }
}

// The publisher's whole road on the command line: members named 髙橋, 山田 and 𠮷田, and
// in the second issue a subject with ① and an emoji. The question before sending, a dry run
// and a real send to a local server give mail in which every header and body reads back as
// written, plain Japanese as ISO-2022-JP without a byte of 0x80 or above, the rest as
// UTF-8; the history keeps the issue as typed.
class PublisherSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, kAtena);
        record.owner = kOwner;
        test::AddTestMagazine(record);
        for (const auto& [name, address] : kMembers) {
            MemberValues v;
            v.name = name;
            v.address = address;
            InsertMember(1, v, u"20240101"_qs);
        }
    }
    void TearDown() override { CloseStore(); }

    QString BodyFile(const QString& body)
    {
        const QString path = dir_.path() + u"/body" + QString::number(++files_) + u".txt";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body.toUtf8());
        return path;
    }

    const QString kOwner = u"夜加奈屋 山田店"_qs;
    const QString kAtena = u"読者の皆様"_qs;
    const std::pair<QString, QString> kMembers[3] = {{u"髙橋"_qs, u"takahashi@example.jp"_qs},
                                                     {u"山田"_qs, u"yamada@example.jp"_qs},
                                                     {u"𠮷田"_qs, u"yoshida@example.jp"_qs}};
    QTemporaryDir dir_;
    int files_ = 0;
};

TEST_F(PublisherSendTest, EveryHeaderAndBodyReadsBackAsThePublisherWroteIt)
{
    struct Issue {
        QString subject, body;
        QStringList utf8Members;  // names of the members whose message goes as UTF-8
        QString line;             // what the question and the dry run say of it
    };
    const Issue issues[] = {
        {u"今月のお知らせ"_qs, u"[member name] 様\r\n夜加奈屋からのお知らせです。~ と \\ も。\r\n"_qs,
         {u"髙橋"_qs, u"𠮷田"_qs},
         u"ISO-2022-JP で読めない文字（髙、𠮷）を含むため、2 人には UTF-8 で送信します"
         u"（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。"_qs},
        {u"① 今月のお知らせ 🎉"_qs, u"[member name] 様\r\n𠮷野家より。\r\n"_qs,
         {u"髙橋"_qs, u"山田"_qs, u"𠮷田"_qs},
         u"ISO-2022-JP で読めない文字（①、🎉、髙、𠮷）を含むため、3 人には UTF-8 で送信します"
         u"（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。"_qs},
    };
    int magCnt = 0;
    for (const Issue& issue : issues) {
        SCOPED_TRACE(issue.subject.toStdString());
        const QString bodyFile = BodyFile(issue.body);
        const QStringList send = {u"send"_qs, u"--magazine"_qs, u"週刊"_qs, u"--subject"_qs, issue.subject,
                                  u"--body-file"_qs, bodyFile};

        const QString folder = dir_.path() + u"/dry" + QString::number(files_);
        const CliResult dry = RunCli(send + QStringList{u"--dry-run"_qs, folder});
        ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
        EXPECT_TRUE(dry.out.contains(issue.line)) << dry.out.toStdString();
        QList<QByteArray> messages = ReadMessages(folder);

        SmtpTestServer server;
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        SaveServerSettings(s, {magCnt > 0, magCnt > 0});
        const CliResult real = RunCli(send, "y\n");
        ASSERT_EQ(real.exitCode, 0) << real.err.toStdString();
        ++magCnt;
        EXPECT_TRUE(real.err.contains(issue.line + u"\r\n上記の条件でメールを送信します。"_qs)) << real.err.toStdString();
        for (const ReceivedMail& mail : server.received())
            messages << mail.raw;
        ASSERT_EQ(messages.size(), 6) << "three from the dry run, three from the server";

        const QList<QJsonObject> mails = ReadAllWithPython(messages, Iso2022jpReader::Cp932Rows);
        for (qsizetype i = 0; i < mails.size(); ++i) {
            const QJsonObject& mail = mails[i];
            const QString address = mail[u"to"].toArray().at(0).toArray().at(1).toString();
            const auto member = std::find_if(std::begin(kMembers), std::end(kMembers),
                                             [&](const auto& m) { return m.second == address; });
            ASSERT_NE(member, std::end(kMembers)) << address.toStdString();
            SCOPED_TRACE((i < 3 ? "dry run: " : "sent: ") + member->first.toStdString());
            const bool utf8 = issue.utf8Members.contains(member->first);
            EXPECT_EQ(mail[u"charset"].toString(), utf8 ? u"utf-8"_qs : u"iso-2022-jp"_qs);
            if (!utf8) {
                EXPECT_EQ(std::count_if(messages[i].begin(), messages[i].end(), [](char c) { return c & 0x80; }), 0);
            }
            EXPECT_TRUE(mail[u"defects"].toArray().isEmpty());
            EXPECT_EQ(mail[u"from"].toArray(), (QJsonArray{QJsonArray{kOwner, u"owner@example.jp"_qs}}));
            EXPECT_EQ(mail[u"to"].toArray(), (QJsonArray{QJsonArray{kAtena, address}}));
            EXPECT_EQ(mail[u"subject"].toString(), issue.subject);
            EXPECT_EQ(mail[u"body"].toString(), QString(issue.body).replace(u"[member name]"_qs, member->first));
        }

        // The history keeps the issue as it was typed, and prints it so.
        const CliResult shown = RunCli({u"history"_qs, u"show"_qs, u"--magazine"_qs, u"週刊"_qs, u"--issue"_qs,
                                        QString::number(magCnt)});
        ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        EXPECT_EQ(shown.out, u"件名: "_qs + issue.subject + u"\n\n"_qs + issue.body);
    }
}

}  // namespace
