// Issues sent as text and HTML, read back by readers nobody here wrote: Python's email
// package takes both parts apart, headless Chromium shows the HTML part as a reader's
// window does, neomutt shows the text part. Every way out builds the same two parts: the
// dry run, the proof copy, group, personal and individual sends, and a resumed send, which
// takes the template recorded with the issue.

#include "compose/HtmlTemplates.h"
#include "mainwindow/Magazines.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/HtmlIssue.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/Builders.h"
#include "support/Chromium.h"
#include "support/Cli.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"
#include "support/QuietReporter.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace html_mail_test {

using namespace yorukana;
using namespace yorukana::test;

const QString kMemberName = u"<b>山田</b> & [x](http://evil.example) **太郎**"_qs;
const QString kMemberUrl = u"https://yamada.example/taro/"_qs;
const QString kStopUrl = u"https://example.test/stop/{token}"_qs;

// The markup without its inline styles, which every element carries and no case is about.
QString Unstyled(const QString& html)
{
    static const QRegularExpression style(u" style=\"[^\"]*\""_qs);
    return QString(html).remove(style);
}

// What lies between the test template's <body> and </body>, with LF line ends (a part
// travels with CR LF).
QString BodyOf(QString html)
{
    html.replace(u"\r\n"_qs, u"\n"_qs);
    const qsizetype from = html.indexOf(u"<body>\n") + 7;
    return Unstyled(html.mid(from, html.indexOf(u"</body>") - from));
}

class HtmlMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFreshDataStore();
        QDir(HtmlTemplateFolder()).removeRecursively();
        MagazineRecord record = TestMagazine(u"週刊ヨルカナ通信"_qs, u"読者各位"_qs);
        record.owner = u"夜加奈 花子"_qs;
        record.address = u"news@example.test"_qs;
        record.unsubscribeUrl = kStopUrl;
        mag_ = AddTestMagazine(record);
        const int first = AddTestMember(mag_, kMemberName, u"m1@example.test"_qs);
        Exec(u"update MagUser set url = ? where UserIdx = ?"_qs, {kMemberUrl, first});
        AddTestMember(mag_, u"鈴木 花子"_qs, u"m2@example.test"_qs);
        AddTestMember(mag_, u"佐藤 次郎"_qs, u"m3@example.test"_qs);
        // A template of the publisher's own that holds the body alone.
        writeTemplate(u"bare"_qs, u"<html><body>\n{{body}}</body></html>\n"_qs);
    }

    static void Exec(const QString& sql, const QVariantList& values = {})
    {
        Query q;
        q.setText(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bind(i + 1, values[i]);
        q.execute();
    }

    static void writeTemplate(const QString& name, const QString& text)
    {
        ASSERT_TRUE(EnsureFolder(HtmlTemplateFolder()));
        WriteUtf8TextFile(HtmlTemplatePath(name), text);
    }

    TargetClause everyone() const { return BuildTargetClause(ConditionInputs{}, mag_, DefaultFieldNames()).clause; }

    // The dry run's files, in order.
    QList<QByteArray> dryRun(const QString& body, const std::optional<IssueHtml>& html,
                             const QString& subject = u"今月のお知らせ"_qs)
    {
        const QString folder = dir_.filePath(u"dry"_qs + QString::number(++runs_));
        EXPECT_TRUE(QDir().mkpath(folder));
        QuietReporter reporter;
        DryRunIssue(mag_, everyone(), subject, body, html, DryRunChannelFactory(folder), reporter);
        QList<QByteArray> messages;
        for (const QFileInfo& f : QDir(folder).entryInfoList({u"*.eml"_qs}, QDir::Files, QDir::Name)) {
            QFile file(f.filePath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            messages << file.readAll();
        }
        return messages;
    }

    int record(const QString& body, const std::optional<IssueHtml>& html, const QString& subject = u"今月のお知らせ"_qs)
    {
        IssueToRecord issue;
        issue.magIdx = mag_;
        issue.target = BuildTargetClause(ConditionInputs{}, mag_, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = subject;
        issue.body = body;
        issue.html = html;
        return RecordIssue(issue);
    }

    QString stopUrl(int userIdx, const QString& address) const
    {
        return QString(kStopUrl).replace(u"{token}"_qs, UnsubscribeToken(ReadStoreIdentity(), mag_, userIdx, address));
    }

    void TearDown() override { CloseStore(); }

    QTemporaryDir dir_;
    int mag_ = 0;
    int runs_ = 0;
};

// Both parts as Python reads them: what each says, one charset for both, Base64 within its
// line limits, nothing the parser objects to.
void ExpectTwoParts(const QByteArray& raw, const QJsonObject& mail, const QString& charset)
{
    EXPECT_EQ(mail[u"content_type"].toString(), u"multipart/alternative"_qs);
    EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << raw.toStdString();
    const QJsonArray parts = mail[u"parts"].toArray();
    ASSERT_EQ(parts.size(), 2) << raw.left(2000).toStdString();
    EXPECT_EQ(parts[0].toObject()[u"content_type"].toString(), u"text/plain"_qs) << "the text part comes first";
    EXPECT_EQ(parts[1].toObject()[u"content_type"].toString(), u"text/html"_qs);
    for (const QJsonValue& part : parts) {
        EXPECT_EQ(part.toObject()[u"charset"].toString(), charset);
        EXPECT_EQ(part.toObject()[u"transfer_encoding"].toString().toLower(), u"base64"_qs);
    }
    for (const QByteArray& line : raw.mid(raw.indexOf("\r\n\r\n")).split('\n'))
        EXPECT_LE(line.size(), 78) << line.toStdString();
    for (char c : raw)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
}

// The table of bodies: each builds a multipart message whose text part is the text as
// written (marks included) and whose HTML part is that text read as Markdown, the member's
// values escaped in it.
TEST_F(HtmlMailTest, BodiesReadBackAsTheTextAndTheHtmlTheyMean)
{
    const QString longUrl = u"https://example.jp/archive/"_qs + QString(180, u'a') + u"?issue=12&from=mail"_qs;
    const QString name = u"&lt;b&gt;山田&lt;/b&gt; &amp; [x](http://evil.example) **太郎**"_qs;
    const struct {
        const char* what;
        QString body;
        QString html;
        QString charset;
    } cases[] = {
        {"a heading, the member's name with <, & and Markdown marks", u"[member name] 様\n\n# 今月の話題\n\n本文です。"_qs,
         u"<p>"_qs + name + u" 様</p>\n<h1>今月の話題</h1>\n<p>本文です。</p>\n", u"iso-2022-jp"_qs},
        {"lists", u"- 一つ目\n- 二つ目\n\n1. 手順一\n2. 手順二"_qs,
         u"<ul>\n<li>一つ目</li>\n<li>二つ目</li>\n</ul>\n<ol>\n<li>手順一</li>\n<li>手順二</li>\n</ol>\n"_qs,
         u"iso-2022-jp"_qs},
        {"links, the member's URL among them", u"[サイト](https://example.jp/)と[あなたのページ]([url])"_qs,
         u"<p><a href=\"https://example.jp/\">サイト</a>と<a href=\"https://yamada.example/taro/\">あなたのページ</a></p>\n"_qs,
         u"iso-2022-jp"_qs},
        {"separators between sections", u"前半\n-----\n後半\n＿＿＿＿＿\n最後\n━━━━━━"_qs,
         u"<p>前半</p>\n<hr>\n<p>後半</p>\n<hr>\n<p>最後</p>\n<hr>\n"_qs, u"iso-2022-jp"_qs},
        {"a long URL", u"記事: "_qs + longUrl,
         u"<p>記事: <a href=\""_qs + QString(longUrl).replace(u"&"_qs, u"&amp;"_qs) + u"\">"
             + QString(longUrl).replace(u"&"_qs, u"&amp;"_qs) + u"</a></p>\n",
         u"iso-2022-jp"_qs},
        {"Japanese line breaks", u"一行目です\n二行目です\n三行目です"_qs,
         u"<p>一行目です<br>\n二行目です<br>\n三行目です</p>\n"_qs, u"iso-2022-jp"_qs},
        {"a character ISO-2022-JP has no form for: both parts UTF-8", u"𠮷野家から[member name] 様へ"_qs,
         u"<p>𠮷野家から"_qs + name + u" 様へ</p>\n", u"utf-8"_qs},
    };
    const IssueHtml bare = CurrentIssueHtml(u"bare"_qs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<QByteArray> messages = dryRun(c.body, bare);
        ASSERT_FALSE(messages.isEmpty());
        const QJsonObject mail = ReadWithPython(messages.first());
        ExpectTwoParts(messages.first(), mail, c.charset);
        QString text = c.body;
        text.replace(u"[member name]"_qs, kMemberName).replace(u"[url]"_qs, kMemberUrl).replace(u"\n"_qs, u"\r\n"_qs);
        EXPECT_EQ(mail[u"body"].toString(), text + u"\r\n") << "the text part is the text as written";
        EXPECT_EQ(BodyOf(mail[u"html"].toString()), c.html);
    }
}

// Group, personal and individual sends through a real SMTP server: every message has both
// parts, and the HTML footer's link to stop is the one the message's List-Unsubscribe
// names: the member's own URL when one member gets the message, the magazine's address
// when a group does.
TEST_F(HtmlMailTest, EverySendModeCarriesBothPartsAndItsOwnWayToStop)
{
    SmtpTestServer server;
    ServerSettings settings;
    settings.smtpServer = u"127.0.0.1"_qs;
    settings.smtpPort = server.port();
    SaveServerSettings(settings, {});
    const IssueHtml standard = CurrentIssueHtml(u"standard"_qs);
    const struct {
        const char* what;
        bool individual;
        QString body;
        bool tokens;
    } cases[] = {
        {"group", false, u"皆様へ\n今月の号です。"_qs, false},
        {"individual", true, u"皆様へ\n今月の号です。"_qs, true},
        {"personal", false, u"[member name] 様\n今月の号です。"_qs, true},
    };
    qsizetype seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(u"update Magzine set UseUserName = ? where MagIdx = ?"_qs, {c.individual ? 1 : 0, mag_});
        const std::atomic<bool> stop{false};
        QuietReporter reporter;
        const SendOutcome out = SendIssue(mag_, record(c.body, standard), SmtpChannelFactory(), reporter, stop);
        EXPECT_EQ(out.accepted, 3);
        const QList<ReceivedMail> received = server.received().mid(seen);
        seen += received.size();
        ASSERT_EQ(received.size(), c.tokens ? 3 : 1);
        QList<QByteArray> raws;
        for (const ReceivedMail& m : received)
            raws << m.raw;
        const QList<QJsonObject> mails = ReadAllWithPython(raws);
        for (qsizetype i = 0; i < mails.size(); ++i) {
            ExpectTwoParts(raws[i], mails[i], u"iso-2022-jp"_qs);
            const QString html = mails[i][u"html"].toString();
            EXPECT_TRUE(html.contains(u"発行者: 夜加奈 花子"_qs));
            const QString stop = mails[i][u"list_unsubscribe"].toArray().last().toString();
            EXPECT_TRUE(html.contains(u"href=\"" + QString(stop).replace(u"&"_qs, u"&amp;"_qs) + u'"')) << html.toStdString();
            if (c.tokens)
                EXPECT_EQ(stop, stopUrl(int(i) + 1, u"m"_qs + QString::number(i + 1) + u"@example.test"));
            else
                EXPECT_EQ(stop, u"mailto:news@example.test?subject=unsubscribe"_qs);
            EXPECT_FALSE(html.contains(u"<img"_qs)) << "no tracking pixel";
        }
    }
}

// The issue keeps the template it was sent with: a send after the file changed (a resume a
// week later) builds what the first members got, and the command line will not resume it
// in another form.
TEST_F(HtmlMailTest, AResumedIssueIsMadeWithTheTemplateRecordedWithIt)
{
    writeTemplate(u"mine"_qs, u"<html><body>\n<p>旧版</p>{{body}}</body></html>\n"_qs);
    const int magCnt = record(u"本文"_qs, CurrentIssueHtml(u"mine"_qs));
    writeTemplate(u"mine"_qs, u"<html><body>\n<p>新版</p>{{body}}</body></html>\n"_qs);
    EXPECT_EQ(ReadIssueHtml(mag_, magCnt)->templateText, u"<html><body>\r\n<p>旧版</p>{{body}}</body></html>\r\n"_qs);
    EXPECT_FALSE(ReadIssueHtml(mag_, record(u"本文"_qs, std::nullopt)));

    SmtpTestServer server;
    ServerSettings settings;
    settings.smtpServer = u"127.0.0.1"_qs;
    settings.smtpPort = server.port();
    SaveServerSettings(settings, {});
    CloseStore();
    const CliResult refused = RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--no-html"_qs, u"--yes"_qs});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"--no-html は指定できません"_qs)) << refused.err.toStdString();
    const CliResult asked = RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt)}, "n\n");
    EXPECT_TRUE(asked.err.contains(u"記録どおり、テキストと HTML の両方で送ります（HTML テンプレート: mine）"_qs))
        << asked.err.toStdString();
    const CliResult resumed = RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--html"_qs, u"--yes"_qs});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    const QList<ReceivedMail> received = server.received();
    ASSERT_EQ(received.size(), 1);
    const QString html = ReadWithPython(received.first().raw)[u"html"].toString();
    EXPECT_EQ(BodyOf(html), u"<p>旧版</p><p>本文</p>\n"_qs);
    OpenStore(StoreFilePath());
}

// What is too large is refused before anything is recorded; an HTML part that some readers
// would cut off, footer and all, is warned of.
TEST_F(HtmlMailTest, SizesAreCheckedBeforeTheIssueIsRecorded)
{
    const IssueHtml standard = CurrentIssueHtml(u"standard"_qs);
    const MessageSize small = MeasureMessages(mag_, everyone(), u"件名"_qs, u"本文"_qs, standard);
    EXPECT_TRUE(small.problem.isEmpty());
    EXPECT_GT(small.htmlBytes, 1000);
    EXPECT_TRUE(MessageSizeWarning(small).isEmpty());
    const QString clipped = QString(60 * 1024, u'あ');  // 120 KB of JIS in the HTML part
    EXPECT_FALSE(MessageSizeWarning(MeasureMessages(mag_, everyone(), u"件名"_qs, clipped, standard)).isEmpty());
    EXPECT_TRUE(MessageSizeWarning(MeasureMessages(mag_, everyone(), u"件名"_qs, clipped, std::nullopt)).isEmpty())
        << "text alone is never clipped";

    ClosedPort closed;
    ServerSettings settings;
    settings.smtpServer = u"127.0.0.1"_qs;
    settings.smtpPort = closed.port();
    SaveServerSettings(settings, {});
    const QString bodyFile = dir_.filePath(u"huge.txt"_qs);
    WriteUtf8TextFile(bodyFile, QString(1024 * 1024, u'あ'));  // 2 MB of JIS, twice over and in Base64
    CloseStore();
    const CliResult r = RunCli({u"send"_qs, u"--magazine"_qs, QString::number(mag_), u"--subject"_qs, u"大きな号"_qs,
                                u"--body-file"_qs, bodyFile, u"--html"_qs, u"--yes"_qs});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"メッセージが大きすぎます"_qs)) << r.err.toStdString();
    OpenStore(StoreFilePath());
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0) << "nothing was recorded";
}

// What a window of that width shows of the HTML: its width as laid out, its first table's
// (the column), the text a reader sees and where its links lead. The mail is shown in a
// frame of that width, as a reader's window holds it: Chromium's own window is never
// narrower than 500 pixels.
struct ShownMail {
    int scrollWidth = 0;
    int columnWidth = 0;
    QString text;
    QStringList links;
};

ShownMail ShowInChromium(const QString& html, int width, const QString& file)
{
    const QString frame =
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
        u"<iframe id=\"mail\" width=\""_qs + QString::number(width) + u"\" height=\"1200\" style=\"border:0\" srcdoc=\""
        + QString(html).replace(u"&"_qs, u"&amp;"_qs).replace(u"\""_qs, u"&quot;"_qs)
        + u"\"></iframe><script>"
          u"const f = document.getElementById('mail');"
          u"f.addEventListener('load', () => {"
          u"  const d = f.contentDocument, out = document.createElement('pre');"
          u"  out.id = 'shown';"
          u"  out.textContent = JSON.stringify({scroll: d.documentElement.scrollWidth,"
          u"    column: Math.round(d.querySelector('table table').getBoundingClientRect().width),"
          u"    text: d.body.innerText, links: [...d.links].map(a => a.href)});"
          u"  document.body.appendChild(out);"
          u"});</script></body></html>";
    WriteUtf8TextFile(file, frame);
    const QString dom = ChromiumDom(file, std::max(width, 500) + 20);
    static const QRegularExpression shown(u"<pre id=\"shown\">(.*)</pre>"_qs,
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = shown.match(dom);
    ShownMail mail;
    if (!m.hasMatch()) {
        ADD_FAILURE() << "the frame reported nothing: " << dom.left(300).toStdString();
        return mail;
    }
    const QString json = m.captured(1).replace(u"&lt;"_qs, u"<"_qs).replace(u"&gt;"_qs, u">"_qs).replace(u"&amp;"_qs, u"&"_qs);
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    mail.scrollWidth = o[u"scroll"].toInt();
    mail.columnWidth = o[u"column"].toInt();
    mail.text = o[u"text"].toString();
    for (const QJsonValue& link : o[u"links"].toArray())
        mail.links << link.toString();
    return mail;
}

// Each built-in template in a real browser engine: the footer names the publisher and
// links to the member's own way to stop, and one column fits a phone's screen (a long URL
// and all) and stays within 600 pixels on a wide one. With YORUKANA_HTML_SCREENSHOTS set,
// pictures at both widths go into that folder, for a person to look at.
TEST_F(HtmlMailTest, ChromiumShowsTheFooterAndOneColumnThatFits)
{
    const QString body = u"[member name] 様\n\n# 今月の話題\n\n長い URL もはみ出しません: https://example.jp/archive/"_qs
                         + QString(160, u'x') + u"\n\n- 項目一\n- 項目二\n\n> 引用\n\n━━━━━━━━━━\n[unsubscribe]"_qs;
    const QString shots = qEnvironmentVariable("YORUKANA_HTML_SCREENSHOTS");
    for (const HtmlTemplate& t : BuiltInHtmlTemplates()) {
        SCOPED_TRACE(t.name.toStdString());
        const QList<QByteArray> messages = dryRun(body, CurrentIssueHtml(t.name));
        ASSERT_FALSE(messages.isEmpty());
        QString html = ReadWithPython(messages.first())[u"html"].toString();
        const QString file = dir_.filePath(t.name + u".html");
        WriteUtf8TextFile(file, QString(html).replace(u"<head>"_qs, u"<head><meta charset=\"utf-8\">"_qs));
        for (const int width : {375, 800}) {
            SCOPED_TRACE(width);
            const ShownMail shown = ShowInChromium(html, width, dir_.filePath(t.name + u"-frame.html"));
            EXPECT_LE(shown.scrollWidth, width) << "nothing is wider than the window";
            EXPECT_LE(shown.columnWidth, 600);
            if (width == 800) {
                EXPECT_GE(shown.columnWidth, 560) << "the column uses the room it has";
            }
            EXPECT_TRUE(shown.text.contains(u"夜加奈 花子"_qs)) << shown.text.toStdString();
            EXPECT_TRUE(shown.text.contains(kMemberName)) << "the member's name is text";
            EXPECT_TRUE(shown.links.contains(stopUrl(1, u"m1@example.test"_qs))) << shown.links.join(u' ').toStdString();
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                ChromiumScreenshot(file, shots + u'/' + t.name + u'-' + QString::number(width) + u".png", width);
            }
        }
    }
}

// neomutt, which shows the text part of multipart/alternative, shows the text as written.
TEST_F(HtmlMailTest, NeomuttShowsTheTextPart)
{
    const QList<QByteArray> messages = dryRun(u"[member name] 様\n\n**今月**の号です。\nHTML も付いています。"_qs,
                                              CurrentIssueHtml(u"standard"_qs));
    ASSERT_FALSE(messages.isEmpty());
    const QString maildir = dir_.filePath(u"maildir"_qs);
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + u'/' + QLatin1String(sub));
    QFile mail(maildir + u"/new/1.eml");
    ASSERT_TRUE(mail.open(QIODevice::WriteOnly));
    mail.write(messages.first());
    mail.close();
    const QString muttrc = dir_.filePath(u"muttrc"_qs);
    WriteUtf8TextFile(muttrc, u"set mbox_type=Maildir\nset charset=utf-8\nset help=no\nset pager_stop=yes\n"_qs);

    const QString session = u"yorukana-html-"_qs + QString::number(QCoreApplication::applicationPid());
    auto tmux = [&](const QStringList& arguments) {
        QProcess p;
        p.start(u"tmux"_qs, arguments);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    tmux({u"new-session"_qs, u"-d"_qs, u"-s"_qs, session, u"-x"_qs, u"120"_qs, u"-y"_qs, u"40"_qs,
          u"env LANG=C.UTF-8 TERM=xterm neomutt -n -F "_qs + muttrc + u" -f " + maildir});
    QString screen;
    auto waitFor = [&](const QString& text) {
        for (int i = 0; i < 100 && !screen.contains(text); ++i) {
            QThread::msleep(50);
            screen = tmux({u"capture-pane"_qs, u"-p"_qs, u"-t"_qs, session});
        }
        return screen.contains(text);
    };
    EXPECT_TRUE(waitFor(u"今月のお知らせ"_qs)) << screen.toStdString();  // the index
    tmux({u"send-keys"_qs, u"-t"_qs, session, u"Enter"_qs});
    EXPECT_TRUE(waitFor(u"HTML も付いています。"_qs)) << screen.toStdString();
    EXPECT_TRUE(screen.contains(u"<b>山田</b> & [x](http://evil.example) **太郎** 様"_qs)) << screen.toStdString();
    EXPECT_TRUE(screen.contains(u"**今月**の号です。"_qs));
    EXPECT_FALSE(screen.contains(u"<p"_qs)) << "the HTML part is not what it shows";
    tmux({u"kill-session"_qs, u"-t"_qs, session});
}

}  // namespace html_mail_test
