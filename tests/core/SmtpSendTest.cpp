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
#include "sending/RecipientOutcomes.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Records issues in a temporary store, sends them with SendIssue to loopback servers, and checks
// that four accounts of a run agree: the returned outcome, the rows in the store, the error log
// and the mails the server kept. Setup() must come first, since it stores the server settings, the
// magazine and its members; Record() then creates the issue whose number Send() needs. Counting
// keeps the reports of a run in the order they came, and the `stop` flag is shared between the
// tests and the sender. A second fixture does the same through the command line.
class Counting final : public SendReporter {
public:
    QList<int> reports;
    QStringList failures;
    void progress(int count) override { reports << count; }
    QStringList stops;
    void connectionFailed(const QString& text) override { failures << text; }
    void stoppedEarly(const QString& text) override { stops << text; }
};

// Addresses come back from ReadWithPython in this form, name first; an address without a name has
// an empty string there.
QJsonArray Pair(const QString& name, const QString& address)
{
    return QJsonArray{name, address};
}

class SmtpSendTest : public ::testing::Test {
protected:
    TempStore store;
    Counting reporter;

    // The error logs are not part of the temporary store and have to be removed separately, so
    // that no test reads an earlier one's log.
    void SetUp() override { QDir(SendErrorLogFolder()).removeRecursively(); }
    // Passed to SendIssue, which watches it. A test that sets it must clear it before the next
    // run.
    std::atomic<bool> stop{false};

    void Setup(int port, bool individual, const QString& atena, int members)
    {
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        // The empty second argument belongs to the first save in a fresh store. Later saves pass
        // {true, true} or the value LoadServerSettings returned, because the settings are already
        // there.
        SaveServerSettings(s, {});
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, atena);
        record.owner = u"山田 発行所"_qs;
        // Decides the way of sending: true gives each member a message of their own, false sends
        // groups unless the text differs from member to member.
        record.useUserName = individual;
        test::AddTestMembers(test::AddTestMagazine(record), members);
    }
    int Record(const QString& subject, const QString& body, PostSendChoices choices = {})
    {
        IssueToRecord issue;
        // The first magazine in a fresh store has number 1, which Send() and the resume checks
        // also take for granted.
        issue.magIdx = 1;
        // Empty conditions select all members of the magazine.
        issue.target = BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = subject;
        issue.body = body;
        issue.choices = choices;
        return RecordIssue(issue);
    }
    // Short pauses between new connections, and a reply time-out of two seconds.
    static SendPolicy Quick()
    {
        SendPolicy policy;
        policy.reconnectPausesMs = {10, 20, 40};
        return policy;
    }
    // `replyMs` sets both the wait for ordinary replies and the wait after the closing dot. Two
    // minutes is the default; tests with a server that falls silent pass 2000.
    SendOutcome Send(int magCnt, std::optional<ResumeChoice> resume = std::nullopt, int replyMs = 120000)
    {
        SmtpTimeouts timeouts;
        timeouts.replyMs = timeouts.dataEndMs = replyMs;
        return SendIssue(SendJob{1, magCnt, resume}, SmtpChannelFactory(timeouts), reporter, stop, Quick());
    }
    static void SetConnections(int connections)
    {
        ServerSettings s;
        // Loads what Setup() stored and changes the one field, so server and port survive. It
        // therefore has to be called after Setup().
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.connections = connections;
        SaveServerSettings(s, rows);
    }
    // One entry for each copy the server kept. Duplicates are left in, so that removeDuplicates()
    // returning 0 proves that nobody got two.
    static QStringList Kept(const SmtpTestServer& server)
    {
        QStringList kept;
        for (const ReceivedMail& m : server.received())
            kept << m.to;
        return kept;
    }
    static qint64 Rows(StoredOutcome outcome)
    {
        // Counts over the whole table, without asking for an issue, so the result is right only
        // while the store holds a single one.
        return SelectInteger(u"select count(*) from MagHist where SendComplete = ?"_qs, int(outcome));
    }
};

TEST_F(SmtpSendTest, GroupsGoAsBlindCopiesWithTheAddresseeNameAndNoBcc)
{
    SmtpTestServer server;
    Setup(server.port(), false, u"読者各位"_qs, 60);
    const SendOutcome out = Send(Record(u"今月の お知らせ"_qs, u"本文です。\r\nIt's \"fine\".\r\n"_qs));
    EXPECT_TRUE(out.connected);
    // 60 members make one full group of 51 and a rest of 9, each reported once.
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
        // The To names nobody: the addressee name as a group without members.
        EXPECT_EQ(mail[u"to"].toArray(), QJsonArray());
        // The pair is the group's name and the number of its members, here 0.
        EXPECT_EQ(mail[u"to_groups"].toArray(), (QJsonArray{QJsonArray{u"読者各位"_qs, 0}}));
        EXPECT_TRUE(mail[u"defects"].toArray().isEmpty()) << m.raw.toStdString();
        // A group message names no member: the unsubscribe request's sender is the member.
        EXPECT_EQ(mail[u"list_unsubscribe"].toArray(), QJsonArray{u"mailto:owner@example.jp?subject=unsubscribe"_qs});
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
    // The parsed address list would be empty for a group without members as well, so the header
    // names are searched to prove that the field is absent.
    EXPECT_FALSE(mail[u"headers"].toArray().contains(u"To"_qs));
}

TEST_F(SmtpSendTest, PersonalMessagesReachEachMemberWithTheirOwnText)
{
    SmtpTestServer server;
    Setup(server.port(), false, u"読者様"_qs, 3);
    // Member 2 gets values that show the formatting: 1234567 becomes 1,234,567 and 20090401
    // becomes 2009年4月1日.
    ExecuteSql(u"update MagUser set Count1 = 1234567, UserDate1 = '20090401' where UserIdx = 2"_qs);
    // Half-width katakana become full-width; a wave dash typed on Linux comes back as one.
    const QString body = u"[member name]様\r\nｶﾀｶﾅ 〜 [count1 value] [user date1 yyyy/mm/dd]\r\n"_qs;
    const SendOutcome out = Send(Record(u"ｶﾀｶﾅの件名"_qs, body));
    // The magazine is not set to individual messages; the placeholders in the body make the texts
    // differ, and that alone turns the run into a personal one.
    EXPECT_EQ(out.mode, SendMode::Personal);
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 3);
    // The second mail belongs to member 2, since one connection sends in member order.
    EXPECT_EQ(mails[1].to, QStringList{u"m2@example.jp"_qs});
    const QJsonObject mail = ReadWithPython(mails[1].raw);
    EXPECT_EQ(mail[u"to"].toArray(), QJsonArray{Pair(u"読者様"_qs, u"m2@example.jp"_qs)});
    EXPECT_EQ(mail[u"subject"].toString(), u"カタカナの件名"_qs);
    EXPECT_EQ(mail[u"body"].toString(), u"会員2様\r\nカタカナ 〜 1,234,567 2009年4月1日\r\n"_qs);
}

// 機種依存文字 go as UTF-8 by the magazine's default choice; with it off, in 7 bits as
// CP932's codes, for publishers whose readers decode them.
TEST_F(SmtpSendTest, IndividualMessagesCarryTheExtendedCharactersAsTheMagazineChose)
{
    SmtpTestServer server;
    Setup(server.port(), true, QString(), 2);
    Send(Record(u"件名"_qs, u"①髙\r\n"_qs));
    WriteUtf8WhenNeeded(1, false);
    Send(Record(u"件名"_qs, u"①髙\r\n"_qs));
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 4);
    // With no addressee name the address stands alone in To.
    EXPECT_EQ(ReadWithPython(mails[0].raw)[u"to"].toArray(), QJsonArray{Pair(QString(), u"m1@example.jp"_qs)});
    auto body = [&](int i) {
        const qsizetype start = mails[i].raw.indexOf("\r\n\r\n") + 4;
        return QByteArray::fromBase64(mails[i].raw.mid(start).replace("\r\n", ""));
    };
    EXPECT_TRUE(mails[0].raw.contains("charset=\"UTF-8\""));
    EXPECT_EQ(body(0), u"①髙\r\n"_qs.toUtf8());
    EXPECT_TRUE(mails[2].raw.contains("charset=\"ISO-2022-JP\""));
    EXPECT_EQ(body(2), QByteArray("\x1b$B-!|b\x1b(B\r\n"));  // NEC ① as written, IBM 髙 as its row 92 code
}

TEST_F(SmtpSendTest, ARefusedRecipientIsLoggedAloneAndTheRestOfItsGroupReceiveIt)
{
    SmtpTestServer server({.refuse = {u"m7@example.jp"_qs}});
    Setup(server.port(), false, u"読者各位"_qs, 60);
    const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs));
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    // The first group has 51 members and loses m7 alone, which leaves 50.
    EXPECT_EQ(mails[0].to.size(), 50);
    EXPECT_FALSE(mails[0].to.contains(u"m7@example.jp"_qs));
    // The log line carries the server's reply.
    EXPECT_EQ(out.errors, QStringList{u"m7@example.jp  550 5.1.1 <m7@example.jp>: Recipient address rejected"_qs});
    ASSERT_FALSE(out.errorLogPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(out.errorLogPath), QByteArray("m7@example.jp  550 5.1.1 <m7@example.jp>: Recipient address rejected\r\n"));
    EXPECT_EQ(Rows(StoredOutcome::Refused), 1);
    // 59 accepted and 1 refused account for all 60 members.
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 59);
}

// Whatever the store holds (here an address stored before it was checked): one that is no
// plain mailbox fails alone, in every way of sending, and nothing of it reaches the server.
TEST_F(SmtpSendTest, AStoredAddressThatIsNoPlainMailboxFailsAlone)
{
    // Placed unchanged between the angle brackets of RCPT TO, the first ">" would end the mailbox
    // and the rest would be read as parameters of the command.
    const QString bad = u"m9@example.jp> NOTIFY=SUCCESS ORCPT=rfc822;spy@example.org"_qs;
    SmtpSink sink;  // Postfix's smtp-sink takes ESMTP parameters, as the real Postfix did
    Setup(sink.port(), false, u"読者様"_qs, 3);
    MemberValues v;
    v.address = bad;
    // Stored directly, as the fourth member after the three good ones.
    InsertMember(1, v, u"20240101"_qs);
    for (const bool individual : {false, true}) {
        SCOPED_TRACE(individual ? "individual" : "group");
        // The second pass changes the same magazine, so both issues go from one store to one sink.
        ExecuteSql(u"update Magzine set UseUserName = "_qs + (individual ? u"1" : u"0"));
        const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs));
        ASSERT_EQ(out.errors.size(), 1);
        // The log shows the stored address in full, although none of it may go to the server.
        EXPECT_TRUE(out.errors[0].startsWith(bad + u"  "_qs)) << out.errors[0].toStdString();
    }
    // One group message and three individual ones; smtp-sink names its dumps in no order.
    const QList<ReceivedMail> mails = sink.received();
    EXPECT_EQ(mails.size(), 4);
    QStringList reached;
    for (const ReceivedMail& mail : mails) {
        reached << mail.to;
        EXPECT_FALSE(mail.raw.contains("spy@example.org") || mail.raw.contains("m9@example.jp"));
    }
    reached.sort();
    // Each good member appears twice, once from the group message and once from the individual
    // one.
    EXPECT_EQ(reached, (QStringList{u"m1@example.jp"_qs, u"m1@example.jp"_qs, u"m2@example.jp"_qs, u"m2@example.jp"_qs,
                                    u"m3@example.jp"_qs, u"m3@example.jp"_qs}));
}

// Servers that fail midway. The outcomes, the error log and a resumed send agree: nobody
// gets a second copy unless the unknown are included, and everybody not accepted is
// reached by the resume.
TEST_F(SmtpSendTest, AServerThatFailsMidwayLeavesOutcomesTheLogAndAResumeAgreeing)
{
    struct Case {
        const char* what;
        SmtpServerOptions options;
        bool group;
        // In each case the four numbers add up to the members of the run, 20 for individual
        // messages and 60 for groups.
        qint64 accepted, failed, unknown, untried;  // after the first run
        bool stoppedEarly;
        const char16_t* logPart;                    // in the error log
    };
    // The case with a dropped 5th message has 4 accepted before it, 1 unknown, and either 15 sent
    // after reconnecting or 15 untried. With two recipients deferred and the 8th message deferred,
    // 2 + 1 = 3 fail. For groups, m3 fails alone and leaves 50 of 51; the second group fails as a
    // whole, m55 included, so 1 + 9 = 10.
    const Case cases[] = {
        {"dropped after the 5th message: a new connection, the 5th unknown", {.dropAfter = 5}, false, 19, 0, 1, 0,
         false, u"送信結果不明"},
        {"dropped after the 5th and refusing new connections: the rest untried",
         {.dropAfter = 5, .refuseAfterDrop = true}, false, 4, 0, 1, 15, true, u"接続し直せなかった"},
        {"no answer after the 5th: the time-out names the step", {.silentAfter = 5}, false, 5, 0, 0, 15, true,
         u"MAIL FROM への応答を 2 秒待ちました"},
        {"451 on RCPT for two, 451 after the dot for the 8th message", {.defer = {u"m3@example.jp"_qs, u"m9@example.jp"_qs}, .deferDataAt = 8},
         false, 17, 3, 0, 0, false, u"451 4.3.0"},
        {"451 on RCPT for two in a group, 451 after the dot for the second group",
         {.defer = {u"m3@example.jp"_qs, u"m55@example.jp"_qs}, .deferDataAt = 2}, true, 50, 10, 0, 0, false,
         u"m3@example.jp  451 4.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case. Without it the row counts would include the case before,
        // and the magazine would not be number 1.
        TempStore own;
        QDir(SendErrorLogFolder()).removeRecursively();
        // The stops are counted per case, so the reports of the previous one have to go.
        reporter = {};
        SmtpTestServer server(c.options);
        Setup(server.port(), !c.group, QString(), c.group ? 60 : 20);
        // The choice switches on a change made after sending, which sets Flg1 and so lets the
        // checks below see who has been through a run.
        const int magCnt = Record(u"件名"_qs, u"本文"_qs, {true});
        const SendOutcome out = Send(magCnt, std::nullopt, 2000);
        EXPECT_EQ(Rows(StoredOutcome::Accepted), c.accepted);
        EXPECT_EQ(Rows(StoredOutcome::Failed), c.failed);
        EXPECT_EQ(Rows(StoredOutcome::Unknown), c.unknown);
        EXPECT_EQ(Rows(StoredOutcome::NotTried), c.untried);
        EXPECT_EQ(out.accepted, c.accepted);
        EXPECT_EQ(out.unknown, c.unknown);
        // One report when the run gives up, none when it finishes, even if it had to reconnect on
        // the way.
        EXPECT_EQ(reporter.stops.size(), c.stoppedEarly ? 1 : 0);
        // Every member tried got the post-send change once; the untried none yet.
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs),
                  c.accepted + c.failed + c.unknown);
        ASSERT_FALSE(out.errorLogPath.isEmpty());
        const QString log = ReadTextFile(out.errorLogPath);
        EXPECT_TRUE(log.contains(QString::fromUtf16(c.logPart))) << log.toStdString();
        // Each member the server kept, once; those not accepted are in the log.
        QStringList kept;
        for (const ReceivedMail& m : server.received())
            kept << m.to;
        // The server has the unknown message too: it kept the mail, but the client lost the
        // connection before reading the reply.
        EXPECT_EQ(kept.size(), int(c.accepted + c.unknown));
        EXPECT_EQ(kept.removeDuplicates(), 0);
        // The outcome rows and the log are written for the same members, so each row in these two
        // states must have its line.
        ForEachRecipientIn(1, magCnt, RecipientState::Failed, [&](const StateRow& row) {
            EXPECT_TRUE(log.contains(row.address + u"  ")) << row.address.toStdString();
        });
        ForEachRecipientIn(1, magCnt, RecipientState::Unknown, [&](const StateRow& row) {
            EXPECT_TRUE(log.contains(row.address + u"  ")) << row.address.toStdString();
        });

        // The resume, to a server that takes everything, reaches the failed and the untried.
        SmtpTestServer again;
        // A new server is used because the first one still has its failure built in; its mails
        // then come from the resume alone.
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = again.port();
        SaveServerSettings(s, {true, true});
        // A default ResumeChoice leaves the unknown out, since they may have their copy already.
        // The count below therefore has failed and untried members in it, but no unknown ones.
        const SendOutcome resumed = Send(magCnt, ResumeChoice{});
        EXPECT_EQ(resumed.accepted, c.failed + c.untried);
        QStringList both = kept;
        for (const ReceivedMail& m : again.received())
            both << m.to;
        // The sum is the full membership again, 20 or 60: first run and resume together reach each
        // member.
        EXPECT_EQ(both.size(), int(c.accepted + c.unknown + c.failed + c.untried));
        EXPECT_EQ(both.removeDuplicates(), 0) << "nobody twice";
        // The members untried in the first run have now had their change as well.
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), c.group ? 60 : 20);
        // The resume did not send to the unknown, so it must not alter their rows either.
        EXPECT_EQ(Rows(StoredOutcome::Unknown), c.unknown);
    }
}

// A reply that says no at each step of a group's transaction, with and without PIPELINING.
// A 421 ends the session at once: nothing more of the transaction goes out, its recipients
// are failed (none unknown: the server never took the message), and the message goes again
// on a new connection. A 4xx fails the transaction's recipients for a resume, a 5xx refuses
// them; at RCPT only the one recipient. Nobody is unknown, nobody gets two copies.
TEST_F(SmtpSendTest, ARefusalAtEachStepLeavesNobodyUnknownAndNobodyTwice)
{
    struct Case {
        const char* step;  // of the transaction (the fixture's --fault steps)
        int code;
        bool linger;       // a 421 after which the server reads on and drops the message
        qint64 accepted, refused, failed;
        int reconnects;
    };
    const Case cases[] = {
        {"mail", 421, false, 5, 0, 0, 1}, {"rcpt", 421, false, 5, 0, 0, 1}, {"rcpt", 421, true, 5, 0, 0, 1},
        {"data", 421, false, 5, 0, 0, 1}, {"dot", 421, false, 5, 0, 0, 1},  {"mail", 451, false, 0, 0, 5, 0},
        {"rcpt", 451, false, 4, 0, 1, 0}, {"data", 451, false, 0, 0, 5, 0}, {"dot", 451, false, 0, 0, 5, 0},
        {"mail", 550, false, 0, 5, 0, 0}, {"rcpt", 550, false, 4, 1, 0, 0}, {"data", 554, false, 0, 5, 0, 0},
        {"dot", 554, false, 0, 5, 0, 0},
    };
    // One server per flavour; each case sends from a sender of its own, whose rule fires once.
    const auto sender = [](const Case& c) -> QString {
        return u"case-"_qs + QString::fromLatin1(c.step) + u'-' + QString::number(c.code) + (c.linger ? u"-linger" : u"")
               + u"@example.jp";
    };
    for (const bool pipelining : {false, true}) {
        SmtpServerOptions options{.pipelining = pipelining};
        for (const Case& c : cases)
            options.faults << sender(c) + u',' + QString::fromLatin1(c.step) + u',' + QString::number(c.code)
                                  + (c.linger ? u",linger" : u"");
        SmtpTestServer server(options);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pipelining ? "pipelining, " : "one by one, ") + c.step + " " + std::to_string(c.code)
                         + (c.linger ? " (the server reads on)" : ""));
            TempStore own;
            reporter = {};
            Setup(server.port(), false, QString(), 5);
            Query from;
            from.add(u"update Magzine set Adrs = :from"_qs);
            from.bind(u":from"_qs, sender(c));
            from.execute();
            const qsizetype commandsBefore = server.commands().size();
            const qsizetype keptBefore = Kept(server).size();
            const int magCnt = Record(u"件名"_qs, u"本文"_qs, {true});
            const SendOutcome out = Send(magCnt, std::nullopt, 2000);
            EXPECT_EQ(Rows(StoredOutcome::Unknown), 0) << "unknown although the server never took the message";
            EXPECT_EQ(Rows(StoredOutcome::Accepted), c.accepted);
            EXPECT_EQ(Rows(StoredOutcome::Refused), c.refused);
            EXPECT_EQ(Rows(StoredOutcome::Failed), c.failed);
            EXPECT_EQ(out.reconnects, c.reconnects);
            EXPECT_TRUE(out.stoppedEarly.isEmpty()) << out.stoppedEarly.toStdString();
            if (c.code == 421 && !pipelining) {
                // Nothing after the refused command on that connection: the next is a new EHLO.
                const QStringList commands = server.commands().mid(commandsBefore);
                const QString faulted = QString::fromLatin1(c.step).toUpper();
                qsizetype at = commands.indexOf(faulted == u"DOT"_qs ? u"DATA"_qs : faulted);
                if (faulted == u"RCPT"_qs)
                    at = commands.indexOf(u"RCPT"_qs, at + 1);
                ASSERT_GE(at, 0) << commands.join(u' ').toStdString();
                EXPECT_EQ(commands.value(at + 1), u"EHLO"_qs) << commands.join(u' ').toStdString();
            }
            // The resume reaches the failed; every member not refused has one copy.
            const SendOutcome resumed = Send(magCnt, ResumeChoice{});
            EXPECT_EQ(resumed.accepted, c.failed);
            QStringList kept = Kept(server).mid(keptBefore);
            EXPECT_EQ(kept.size(), 5 - c.refused);
            EXPECT_EQ(kept.removeDuplicates(), 0) << "nobody twice";
            EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 5);
        }
    }
}

// Over several connections each member gets one message, and what is counted, logged and
// reported is what one connection gives: the same outcomes, the same log lines in the same
// order, the same progress steps. A group's message goes through one connection.
TEST_F(SmtpSendTest, SeveralConnectionsSendWhatOneSends)
{
    const QString bad = u"m30@example.jp> NOTIFY=SUCCESS"_qs;
    const struct {
        const char* mode;
        bool individual;
        QString body;
        // A personal or individual run has many messages to share out. The 70 members of the group
        // run make just two messages, and they stay on one connection.
        int connectionsUsed;  // with 3 allowed
        // Individual messages log in member order, m7, m12, m30, m41, which puts m30 at index 2.
        // In a group the bad address is sorted out before the replies for m7 and m12 arrive, which
        // puts it at index 0.
        int badLine;          // where the address refused before the wire is logged
    } modes[] = {
        {"personal", false, u"[member name]様\r\n本文"_qs, 3, 2},
        {"individual", true, u"本文"_qs, 3, 2},
        {"group", false, u"本文"_qs, 1, 0},  // before the replies to its group's message
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        struct Result {
            SendOutcome out;
            QList<int> reports;
            QStringList kept;
            qint64 accepted, refused, failed;
        };
        QList<Result> results;
        for (const int connections : {1, 3}) {
            SCOPED_TRACE(connections);
            TempStore own;
            QDir(SendErrorLogFolder()).removeRecursively();
            reporter = {};
            SmtpTestServer server({.refuse = {u"m7@example.jp"_qs, u"m41@example.jp"_qs},
                                   .defer = {u"m12@example.jp"_qs},
                                   .costMs = 5});
            Setup(server.port(), m.individual, u"読者様"_qs, 70);
            Query q;
            // Written straight to the table, because the address could not be a valid mailbox and
            // the sender has to cope with it as stored.
            q.add(u"update MagUser set UserAdrs = :address where UserIdx = 30"_qs);
            q.bind(u":address"_qs, bad);
            q.execute();
            SetConnections(connections);
            // The initializers in braces run from left to right, so the send is finished before
            // the reports, mails and rows are read. Moving Send() further down the list would
            // collect the values of a run that has not happened.
            Result r{Send(Record(u"件名"_qs, m.body)), reporter.reports, Kept(server), Rows(StoredOutcome::Accepted),
                     Rows(StoredOutcome::Refused), Rows(StoredOutcome::Failed)};
            const int used = connections == 1 ? 1 : m.connectionsUsed;
            EXPECT_EQ(r.out.connections, used);
            EXPECT_EQ(server.commands().count(u"EHLO"_qs), used) << "each connection logs in once";
            // 70 members less two refused, one deferred and one bad address leave 66.
            EXPECT_EQ(r.kept.size(), 66);
            EXPECT_EQ(r.kept.removeDuplicates(), 0) << "nobody twice";
            // Several connections deliver in varying order, so the mails are sorted before they
            // are compared. The log lines and reports are compared unsorted on purpose, since
            // their order must not depend on the number of connections.
            r.kept.sort();
            results << r;
        }
        const Result& one = results[0];
        const Result& three = results[1];
        EXPECT_EQ(one.accepted, 66);
        EXPECT_EQ(three.out.errors, one.out.errors);
        // ASSERT guards the index below. The four lines are m7, m12, m30 and m41.
        ASSERT_EQ(one.out.errors.size(), 4);
        EXPECT_TRUE(one.out.errors[m.badLine].startsWith(bad)) << one.out.errors.join(u'\n').toStdString();
        EXPECT_EQ(three.reports, one.reports);
        EXPECT_EQ(three.kept, one.kept);
        EXPECT_EQ(std::tuple(three.accepted, three.refused, three.failed), std::tuple(one.accepted, one.refused, one.failed));
        EXPECT_EQ(std::tuple(three.out.accepted, three.out.failed, three.out.messagesSent),
                  std::tuple(one.out.accepted, one.out.failed, one.out.messagesSent));
    }
}

// A connection among several is lost: it is opened again, or, when the server lets no new
// one in, the run stops with the rest untried. Nobody has two copies, and the resume
// reaches exactly those not reached.
TEST_F(SmtpSendTest, ALostConnectionAmongSeveralLeavesNobodyTwiceAndAResumeFinishes)
{
    constexpr int kMembers = 40;
    const struct {
        const char* what;
        SmtpServerOptions options;
        bool stoppedEarly;
    } cases[] = {
        {"dropped once at the 5th message", {.dropAfter = 5, .costMs = 20}, false},
        {"dropped at the 5th, then no new connection", {.dropAfter = 5, .refuseAfterDrop = true, .costMs = 20}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore own;
        QDir(SendErrorLogFolder()).removeRecursively();
        reporter = {};
        SmtpTestServer server(c.options);
        Setup(server.port(), true, QString(), kMembers);
        SetConnections(3);
        const int magCnt = Record(u"件名"_qs, u"本文"_qs, {true});
        const SendOutcome out = Send(magCnt, std::nullopt, 2000);
        // Counts the connections opened at the start, so it stays 3 after one is lost, with or
        // without a replacement.
        EXPECT_EQ(out.connections, 3);
        EXPECT_EQ(reporter.stops.size(), c.stoppedEarly ? 1 : 0);
        EXPECT_EQ(Rows(StoredOutcome::Unknown), 1) << "the message the drop cut off after its dot";
        const qint64 untried = Rows(StoredOutcome::NotTried);
        // Members are left over exactly when the run gave up; after a successful reconnect nobody
        // may be.
        EXPECT_EQ(untried > 0, c.stoppedEarly);
        // Attempts the server turned away do not count as reconnects.
        EXPECT_EQ(out.reconnects, c.stoppedEarly ? 0 : 1);
        QStringList kept = Kept(server);
        // The extra one is the unknown message, which the server kept without the client learning
        // of it.
        EXPECT_EQ(kept.size(), Rows(StoredOutcome::Accepted) + 1);
        EXPECT_EQ(kept.removeDuplicates(), 0);
        // Accepted and unknown members were both tried and have the change; the untried do not
        // have it yet.
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), kMembers - untried);

        SmtpTestServer again;
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = again.port();
        s.connections = 3;
        SaveServerSettings(s, {true, true});
        const SendOutcome resumed = Send(magCnt, ResumeChoice{});
        // In the first case nobody is untried, so the resume accepts 0: it must not send to the
        // one unknown member.
        EXPECT_EQ(resumed.accepted, untried);
        QStringList both = kept + Kept(again);
        // The copies of both servers together come to 40, the unknown member's single copy among
        // them.
        EXPECT_EQ(both.size(), kMembers);
        EXPECT_EQ(both.removeDuplicates(), 0) << "nobody twice";
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), kMembers);
    }
}

// A stop over several connections ends the run after the messages under way; the rows not
// reached stay untried and the resume sends each of them once.
TEST_F(SmtpSendTest, AStopOverSeveralConnectionsLeavesTheRestUntried)
{
    class StopAtFirstReport final : public SendReporter {
    public:
        // Keeps a reference to the fixture's flag, the same one that SendIssue is given, so the
        // reporter can stop the run from inside.
        explicit StopAtFirstReport(std::atomic<bool>& stop) : stop_(stop) {}
        void progress(int) override { stop_ = true; }
        void connectionFailed(const QString&) override {}
        void stoppedEarly(const QString&) override {}

    private:
        std::atomic<bool>& stop_;
    };
    // Large enough that members are still waiting when the first progress report arrives; with a
    // handful the run could be over before the stop takes effect.
    constexpr int kMembers = 200;
    SmtpTestServer server({.costMs = 5});
    Setup(server.port(), true, QString(), kMembers);
    SetConnections(3);
    const int magCnt = Record(u"件名"_qs, u"本文"_qs);
    StopAtFirstReport stopping(stop);
    // Calls SendIssue directly, because Send() would pass the fixture's own reporter, which never
    // sets the flag.
    const SendOutcome out = SendIssue(SendJob{1, magCnt, std::nullopt}, SmtpChannelFactory(), stopping, stop, Quick());
    EXPECT_TRUE(out.stopped);
    // A stop adds one closing line to the log and no line for the members left over.
    EXPECT_EQ(out.errors, QStringList{StoppedRunLine()});
    const qint64 untried = Rows(StoredOutcome::NotTried);
    EXPECT_GT(untried, 0);
    // Messages under way are finished and their replies read, so a stop leaves nobody in doubt,
    // unlike a lost connection.
    EXPECT_EQ(Rows(StoredOutcome::Unknown), 0);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), kMembers - untried);
    EXPECT_EQ(server.receivedCount(), kMembers - untried);

    // The flag is still set from the first run and would stop the resume as well.
    stop = false;
    const SendOutcome resumed = Send(magCnt, ResumeChoice{});
    EXPECT_EQ(resumed.accepted, untried);
    // Both runs went to the same server, so this list covers them together.
    QStringList kept = Kept(server);
    EXPECT_EQ(kept.size(), kMembers);
    EXPECT_EQ(kept.removeDuplicates(), 0);
}

TEST_F(SmtpSendTest, AnUnreachableServerIsReportedAndNothingElseHappens)

{
    for (const int connections : {1, 3}) {
        SCOPED_TRACE(connections);
        TempStore own;
        reporter = {};
        const ClosedPort closed;
        Setup(closed.port(), true, QString(), 3);
        SetConnections(connections);
        const SendOutcome out = Send(Record(u"件名"_qs, u"本文"_qs, {true}));
        EXPECT_FALSE(out.connected);
        // One report for the whole run, also when three connections were allowed.
        ASSERT_EQ(reporter.failures.size(), 1);
        EXPECT_TRUE(reporter.failures[0].startsWith(u"SMTPの接続エラー "_qs)) << reporter.failures[0].toStdString();
        // The issue stays recorded with its three rows untried, so it can be resumed later.
        EXPECT_EQ(Rows(StoredOutcome::NotTried), 3);
        // The change after sending was asked for, but it applies to members who were tried, and
        // here there were none.
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 0);
    }
}

// The command line, on the private home's own store.
class SendCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SQLite keeps its write-ahead log and shared memory in files beside the store. A log left
        // behind would not belong to the new file, so all three are removed together.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        // The store is created by the command itself and then opened here too, so tests can
        // compare what a command printed with what it wrote.
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        test::AddTestMagazine(test::TestMagazine(u"週刊"_qs, u"読者各位"_qs));
        for (int i = 1; i <= 4; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            // Sets the first flag for members 1 and 3, the two that the condition test expects.
            v.flags[0] = i % 2 == 1;
            InsertMember(1, v, u"20240101"_qs);
        }
        body_ = dir_.path() + u"/body.txt";
        QFile f(body_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The body file is written in CP932, as the command expects it; the destructor closes the
        // file at the end of SetUp, before a test passes its path on.
        f.write(ToCp932(u"本文です。\r\n"));
    }
    // Has to close the store before the next SetUp deletes its files.
    void TearDown() override { CloseStore(); }

    QTemporaryDir dir_;
    QString body_;
};

TEST_F(SendCliTest, TargetsListsTheMembersOfACondition)
{
    // Names the magazine by its title, while the calls below use its number; both are accepted.
    const CliResult r = RunCli({u"targets"_qs, u"--magazine"_qs, u"週刊"_qs, u"--condition"_qs, u"4"_qs, u"--field"_qs,
                                u"1"_qs, u"--format"_qs, u"csv"_qs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"UserIdx,UserName,UserAdrs\r\n1,会員1,m1@example.jp\r\n3,会員3,m3@example.jp\r\n"_qs);
    // The description of the condition goes to the error stream, so the CSV on standard output can
    // be read by a script as it is.
    EXPECT_TRUE(r.err.contains(u"フラグ１がONのメンバー"_qs));
    EXPECT_EQ(RunCli({u"targets"_qs, u"--magazine"_qs, u"1"_qs, u"--count"_qs}).out, u"4\n"_qs);
    // This condition needs a flag, and none is given: the command ends with an error instead of
    // listing everybody.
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
    // The four members form one group, so there is a single message.
    EXPECT_EQ(QDir(out).entryList({u"*.eml"_qs}), QStringList{u"000001.eml"_qs});
    QFile rcpt(out + u"/000001.rcpt");
    ASSERT_TRUE(rcpt.open(QIODevice::ReadOnly));
    // The envelope goes into a file of its own, because the message itself names none of the
    // blind-copied members.
    EXPECT_EQ(rcpt.readAll(), QByteArray("m1@example.jp\r\nm2@example.jp\r\nm3@example.jp\r\nm4@example.jp\r\n"));
    QFile eml(out + u"/000001.eml");
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const QJsonObject mail = ReadWithPython(eml.readAll());
    EXPECT_EQ(mail[u"body"].toString(), u"本文です。\r\n"_qs);
    EXPECT_EQ(mail[u"to_groups"].toArray(), (QJsonArray{QJsonArray{u"読者各位"_qs, 0}}));
    // A dry run leaves neither the issue nor any recipient in the store.
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist"_qs), 0);
}

TEST_F(SendCliTest, SendRecordsSendsAndReportsTheIssue)
{
    // Exit 3 and the closing line tell a script that members are missing; exit 0 that none is.
    struct Case {
        QStringList refuse;
        int exitCode;
        QString closing;
        bool errorLog;
    };
    const Case cases[] = {
        {{}, 0, u"送信結果: 受付 4 人、失敗 0 人"_qs, false},
        {{u"m2@example.jp"_qs, u"m4@example.jp"_qs}, 3, u"送信結果: 受付 2 人、失敗 2 人"_qs, true},
    };
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    // Counts the issues sent so far. It also tells whether settings were saved before, and it is
    // the value the update below must have reached.
    int issue = 0;
    for (const Case& c : cases) {
        SmtpTestServer server({.refuse = c.refuse});
        s.smtpPort = server.port();
        SaveServerSettings(s, {issue > 0, issue > 0});
        const CliResult r = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs,
                                    u"--body-file"_qs, body_, u"--update"_qs, u"count1"_qs, u"--yes"_qs});
        ++issue;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(u"発行番号: " + QString::number(issue))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.closing + u'\n')) << r.out.toStdString();
        EXPECT_EQ(r.out.contains(u"エラーログ: "_qs), c.errorLog) << r.out.toStdString();
        ASSERT_EQ(server.received().size(), 1);
        // The refused members are missing from the envelope, and the others still share one
        // message.
        EXPECT_EQ(server.received()[0].to.size(), 4 - c.refuse.size());
        // Count1 rises by one per issue for all four members, the refused ones included: the
        // update follows the attempt, not the success.
        EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Count1 = ?"_qs, issue), 4);
    }

    // A server that is gone: exit 1 with the connection error, the issue stays recorded.
    const ClosedPort closed;
    s.smtpPort = closed.port();
    SaveServerSettings(s, {true, true});
    const CliResult gone = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs,
                                   u"--body-file"_qs, body_, u"--yes"_qs});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.err.contains(u"SMTPの接続エラー "_qs)) << gone.err.toStdString();
    EXPECT_TRUE(gone.out.contains(u"発行番号: 3"_qs));
    // The four rows of the third issue exist and stay at 0, so a resume would find them.
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist where MagCnt = 3 and SendComplete = 0"_qs), 4);
}

TEST_F(SendCliTest, AStoredPasswordWithoutItsKeyIsRefusedBeforeAnythingIsRecorded)
{
    SmtpTestServer server({.user = u"alice"_qs, .password = u"secret"_qs});
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    s.smtpPort = server.port();
    s.smtpAuth = true;
    s.smtpUser = u"alice"_qs;
    s.smtpPassword = u"secret"_qs;
    SaveServerSettings(s, {});
    // The sealed key moved away, as on another machine or after a lost configuration.
    const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/yorukana/secret-key";
    // Saving the password above must have created the key; if the file were not there, the rest
    // would prove nothing, hence ASSERT.
    ASSERT_TRUE(QFile::rename(key, key + u".away"));
    const QString message = u"保存されたパスワードの鍵がありません。パスワードを入力し直してください"_qs;

    const CliResult send = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs,
                                   u"--body-file"_qs, body_, u"--yes"_qs});
    const CliResult test = RunCli({u"server"_qs, u"test"_qs, u"reader@example.com"_qs});
    // Put back before any check, because the key lies in the shared configuration folder and a
    // failed ASSERT would otherwise leave it moved.
    QFile::rename(key + u".away", key);
    for (const CliResult* r : {&send, &test}) {
        EXPECT_EQ(r->exitCode, 1);
        EXPECT_TRUE(r->err.trimmed().endsWith(message)) << r->err.toStdString();
        // Exactly once: the error must not be printed again by an outer layer.
        EXPECT_EQ(r->err.count(message), 1) << r->err.toStdString();
    }
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    // Not even EHLO arrived, so the password is unsealed before a connection is tried.
    EXPECT_EQ(server.commands(), QStringList()) << "the server was reached";
}

TEST_F(SendCliTest, AConditionFileIsCheckedBeforeItIsUsed)
{
    const QString where = dir_.path() + u"/pragma.whr";
    QFile f(where);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("U.UserIdx in (select cid + 1 from pragma_table_info('MagUser'))");
    // Closed explicitly so that the text is on disk before a command reads it.
    f.close();
    const QStringList condition = {u"--magazine"_qs, u"1"_qs, u"--condition"_qs, u"14"_qs, u"--where"_qs, where};
    // Sending and listing take the same condition, so the check has to stand in front of both.
    const QList<QStringList> commands = {
        QStringList{u"send"_qs, u"--subject"_qs, u"件名"_qs, u"--body-file"_qs, body_, u"--dry-run"_qs,
                    dir_.path() + u"/out"} + condition,
        QStringList{u"targets"_qs, u"--count"_qs} + condition,
    };
    for (const QStringList& command : commands) {
        const CliResult r = RunCli(command);
        EXPECT_EQ(r.exitCode, 1) << command.first().toStdString() << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(u"条件式が間違っています。"_qs)) << r.err.toStdString();
        // The words are SQLite's for a statement that its authorizer turned down; they follow the
        // command's own message.
        EXPECT_TRUE(r.err.contains(u"not authorized"_qs)) << r.err.toStdString();
    }
    // The dry run stopped before writing, so the condition was checked ahead of building any
    // message.
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + u"/out/000001.eml"));

    // Without a condition file, 詳細設定 restricts nothing.
    const CliResult everyone = RunCli({u"targets"_qs, u"--magazine"_qs, u"1"_qs, u"--condition"_qs, u"14"_qs});
    EXPECT_EQ(everyone.exitCode, 0) << everyone.err.toStdString();
    EXPECT_TRUE(everyone.err.contains(u"条件: 無条件"_qs)) << everyone.err.toStdString();
    EXPECT_EQ(everyone.out.count(u'\n'), 5);  // the heading and the four members
}

}  // namespace
