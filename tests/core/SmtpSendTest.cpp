// Recorded issues sent to a real SMTP server on loopback (aiosmtpd) and read back with
// Python's email package: what each mode puts in the envelope and the header, the text a
// reader sees, refused recipients, a dropped connection, and the command line.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

class Counting final : public SendReporter {
public:
    QList<int> reports;
    QStringList failures;
    void progress(int count) override { reports << count; }
    void connectionFailed(const QString& text) override { failures << text; }
    void ended() override {}
};

QJsonArray Pair(const QString& name, const QString& address)
{
    return QJsonArray{name, address};
}

class SmtpSendTest : public ::testing::Test {
protected:
    TempStore store;
    Counting reporter;

    void SetUp() override { QDir(SendErrorLogFolder()).removeRecursively(); }
    std::atomic<bool> stop{false};

    void Setup(int port, bool individual, const QString& atena, int members)
    {
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        SaveServerSettings(s, {});
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"山田 発行所"_qs;
        record.address = u"owner@example.jp"_qs;
        record.atena = atena;
        record.fieldNames = DefaultFieldNames();
        record.useUserName = individual;
        InsertMagazine(record);
        Transaction t;
        for (int i = 1; i <= members; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            InsertMember(1, v, u"20240101"_qs);
        }
        t.commit();
    }
    int Record(const QString& subject, const QString& body, PostSendChoices choices = {})
    {
        IssueToRecord issue;
        issue.magIdx = 1;
        issue.target = BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = subject;
        issue.body = body;
        issue.choices = choices;
        return RecordIssue(issue);
    }
    SendOutcome Send(int magCnt) { return SendIssue(1, magCnt, SmtpChannelFactory(), reporter, stop); }
};

TEST_F(SmtpSendTest, GroupsGoAsBlindCopiesWithTheAddresseeNameAndNoBcc)
{
    SmtpTestServer server;
    Setup(server.port(), false, u"読者各位"_qs, 60);
    const SendOutcome out = Send(Record(u"今月の お知らせ"_qs, u"本文です。\r\nIt's \"fine\".\r\n"_qs));
    EXPECT_TRUE(out.connected);
    EXPECT_EQ(reporter.reports, (QList<int>{51, 9}));

    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].to.size(), 51);
    EXPECT_EQ(mails[1].to.size(), 9);
    EXPECT_EQ(mails[0].to.first(), u"m1@example.jp"_qs);
    EXPECT_EQ(mails[1].to.last(), u"m60@example.jp"_qs);
    for (const ReceivedMail& m : mails) {
        EXPECT_EQ(m.from, u"owner@example.jp"_qs);
        const QJsonObject mail = ReadWithPython(m.raw);
        EXPECT_EQ(mail[u"from"].toArray(), QJsonArray{Pair(u"山田 発行所"_qs, u"owner@example.jp"_qs)});
        // A reader shows the display-only entry as the name with empty brackets.
        EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"読者各位"_qs, u"<>"_qs)});
        EXPECT_EQ(mail[u"subject"].toString(), u"今月の お知らせ"_qs);
        EXPECT_EQ(mail[u"body"].toString(), u"本文です。\r\nIt's \"fine\".\r\n"_qs);
        const QJsonArray headers = mail[u"headers"].toArray();
        for (const QJsonValue& h : headers)
            EXPECT_NE(h.toString().toLower(), u"bcc"_qs);
        EXPECT_FALSE(m.raw.contains("m1@example.jp"));  // blind copies stay in the envelope
    }
}

TEST_F(SmtpSendTest, AGroupWithoutAddresseeNameHasNoToField)
{
    SmtpTestServer server;
    Setup(server.port(), false, QString(), 3);
    Send(Record(u"件名"_qs, u"本文"_qs));
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = ReadWithPython(mails[0].raw);
    EXPECT_TRUE(mail[u"to"].toArray().isEmpty());
    EXPECT_FALSE(mail[u"headers"].toArray().contains(u"To"_qs));
}

TEST_F(SmtpSendTest, PersonalMessagesReachEachMemberWithTheirOwnText)
{
    SmtpTestServer server;
    Setup(server.port(), false, u"読者様"_qs, 3);
    ExecuteSql(u"update MagUser set Count1 = 1234567, UserDate1 = '20090401' where UserIdx = 2"_qs);
    // Half-width katakana become full-width; a wave dash typed on Linux comes back as one.
    const QString body = u"[member name]様\r\nｶﾀｶﾅ 〜 [count1 value] [user date1 yyyy/mm/dd]\r\n"_qs;
    const SendOutcome out = Send(Record(u"ｶﾀｶﾅの件名"_qs, body));
    EXPECT_EQ(out.mode, SendMode::Personal);
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails[1].to, QStringList{u"m2@example.jp"_qs});
    const QJsonObject mail = ReadWithPython(mails[1].raw);
    EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"読者様"_qs, u"m2@example.jp"_qs)});
    EXPECT_EQ(mail[u"subject"].toString(), u"カタカナの件名"_qs);
    EXPECT_EQ(mail[u"body"].toString(), u"会員2様\r\nカタカナ 〜 1,234,567 2009年4月1日\r\n"_qs);
}

TEST_F(SmtpSendTest, IndividualMessagesCarryTheExtendedCharactersAsEncoded)
{
    SmtpTestServer server;
    Setup(server.port(), true, QString(), 2);
    Send(Record(u"件名"_qs, u"①髙\r\n"_qs));
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    // With no addressee name the address stands alone in To.
    EXPECT_EQ(ReadWithPython(mails[0].raw)[u"to"].toArray(), QJsonArray{Pair(QString(), u"m1@example.jp"_qs)});
    const qsizetype start = mails[0].raw.indexOf("\r\n\r\n") + 4;
    const QByteArray body = QByteArray::fromBase64(mails[0].raw.mid(start).replace("\r\n", ""));
    EXPECT_EQ(body, QByteArray("\x1b$B-!|b\x1b(J\r\n"));  // NEC ① as written, IBM 髙 as its row 92 code
}

TEST_F(SmtpSendTest, ARefusedRecipientIsLoggedAloneAndTheRestOfItsGroupReceiveIt)
{
    SmtpTestServer server({.refuse = {u"m7@example.jp"_qs}});
    Setup(server.port(), false, u"読者各位"_qs, 60);
    const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs));
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].to.size(), 50);
    EXPECT_FALSE(mails[0].to.contains(u"m7@example.jp"_qs));
    EXPECT_EQ(out.errors, QStringList{u"m7@example.jp"_qs});
    ASSERT_FALSE(out.errorLogPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(out.errorLogPath), QByteArray("m7@example.jp\r\n"));
}

TEST_F(SmtpSendTest, ADroppedConnectionFailsTheRestAndTheUpdatesStillApply)
{
    SmtpTestServer server({.dropAfterData = true});
    Setup(server.port(), true, QString(), 5);
    const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs, {true}));
    EXPECT_EQ(server.received().size(), 1);  // arrived, but never answered
    EXPECT_EQ(out.errors.size(), 5);
    EXPECT_EQ(out.errors.first(), u"m1@example.jp"_qs);
    EXPECT_TRUE(out.updatesApplied);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 5);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist where SendComplete = 1"_qs), 5);
}

TEST_F(SmtpSendTest, AnUnreachableServerIsReportedAndNothingElseHappens)
{
    const ClosedPort closed;
    Setup(closed.port(), false, QString(), 3);
    const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs, {true}));
    EXPECT_FALSE(out.connected);
    ASSERT_EQ(reporter.failures.size(), 1);
    EXPECT_TRUE(reporter.failures[0].startsWith(u"SMTPの接続エラー "_qs)) << reporter.failures[0].toStdString();
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist where SendComplete = 1"_qs), 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 0);
}

// The command line, on the private home's own store.
class SendCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        record.atena = u"読者各位"_qs;
        record.fieldNames = DefaultFieldNames();
        InsertMagazine(record);
        for (int i = 1; i <= 4; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            v.flags[0] = i % 2 == 1;
            InsertMember(1, v, u"20240101"_qs);
        }
        body_ = dir_.path() + u"/body.txt";
        QFile f(body_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp932(u"本文です。\r\n"));
    }
    void TearDown() override { CloseStore(); }

    QTemporaryDir dir_;
    QString body_;
};

TEST_F(SendCliTest, TargetsListsTheMembersOfACondition)
{
    const CliResult r = RunCli({u"targets"_qs, u"--magazine"_qs, u"週刊"_qs, u"--condition"_qs, u"4"_qs, u"--field"_qs,
                                u"1"_qs, u"--format"_qs, u"csv"_qs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"UserIdx,UserName,UserAdrs\r\n1,会員1,m1@example.jp\r\n3,会員3,m3@example.jp\r\n"_qs);
    EXPECT_TRUE(r.err.contains(u"フラグ１がONのメンバー"_qs));
    EXPECT_EQ(RunCli({u"targets"_qs, u"--magazine"_qs, u"1"_qs, u"--count"_qs}).out, u"4\n"_qs);
    const CliResult missing = RunCli({u"targets"_qs, u"--magazine"_qs, u"1"_qs, u"--condition"_qs, u"8"_qs});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"フラグが選択されていません。"_qs));
}

TEST_F(SendCliTest, DryRunWritesTheMessagesAndRecordsNothing)
{
    const QString out = dir_.path() + u"/out";
    const CliResult r = RunCli({u"send"_qs, u"--magazine"_qs, u"週刊"_qs, u"--subject"_qs, u"件名"_qs, u"--body-file"_qs,
                                body_, u"--dry-run"_qs, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(out).entryList({u"*.eml"_qs}), QStringList{u"000001.eml"_qs});
    QFile rcpt(out + u"/000001.rcpt");
    ASSERT_TRUE(rcpt.open(QIODevice::ReadOnly));
    EXPECT_EQ(rcpt.readAll(), QByteArray("m1@example.jp\r\nm2@example.jp\r\nm3@example.jp\r\nm4@example.jp\r\n"));
    QFile eml(out + u"/000001.eml");
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const QJsonObject mail = ReadWithPython(eml.readAll());
    EXPECT_EQ(mail[u"body"].toString(), u"本文です。\r\n"_qs);
    EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"読者各位"_qs, u"<>"_qs)});
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist"_qs), 0);
}

TEST_F(SendCliTest, SendRecordsSendsAndReportsTheIssue)
{
    SmtpTestServer server({.refuse = {u"m2@example.jp"_qs}});
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    s.smtpPort = server.port();
    SaveServerSettings(s, {});
    const CliResult r = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs, u"--body-file"_qs,
                                body_, u"--update"_qs, u"count1"_qs, u"--yes"_qs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"発行番号: 1"_qs)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(u"エラーログ: "_qs)) << r.out.toStdString();
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].to.size(), 3);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Count1 = 1"_qs), 4);

    // A server that is gone: exit 1 with the connection error, the issue stays recorded.
    const ClosedPort closed;
    s.smtpPort = closed.port();
    SaveServerSettings(s, {true, false});
    const CliResult gone = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs,
                                   u"--body-file"_qs, body_, u"--yes"_qs});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.contains(u"SMTPの接続エラー "_qs)) << gone.err.toStdString();
    EXPECT_TRUE(gone.out.contains(u"発行番号: 2"_qs));
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist where MagCnt = 2 and SendComplete = 1"_qs), 0);
}

}  // namespace
