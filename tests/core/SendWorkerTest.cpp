// The send worker's run over a recorded issue: modes, group sizes, progress steps, skipped
// and failed addresses, the stop request and the error log. The messages go to a channel
// that keeps them, so the loop is seen message by message; the wire is tested against a
// real SMTP server in SmtpSendTest.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "mail/MailError.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Keeps every message; refuses (550) or defers (451) the listed addresses at RCPT; the
// message with index loseAt loses the connection, before it went out or, with
// lostAfterWhole, after it went out whole and before the verdict. With staysAway no new
// connection is accepted after a loss.
class KeepingChannel final : public SendChannel {
public:
    // Kept outside the channel because a reconnect makes a new channel object: the messages, the
    // planned loss and the counters must carry over from one to the next. The test owns it, and it
    // has to outlive every channel that refers to it.
    struct Shared {
        std::vector<OutgoingMessage> messages;
        QStringList refuse;
        QStringList defer;
        // Counted from 0 over the messages kept so far, so 1 means the second message; -1 matches
        // none.
        int loseAt = -1;
        bool lostAfterWhole = false;
        bool staysAway = false;
        // Makes the loss happen once. A message cut off before it went out is not kept, so its
        // retry comes with the same index and would be lost again without this flag.
        bool lost = false;
        int closed = 0;
        // Called with the number of messages kept, counted from 1, after each message that was not
        // lost. Tests use it to stop the run or slow it down at a known point.
        std::function<void(int)> afterMessage;
    };
    explicit KeepingChannel(Shared& shared) : s_(shared) {}
    // Fills one outcome and one reason for each envelope address, in the envelope's order, so that
    // the worker can match a verdict to its member.
    DeliveryResult deliver(const OutgoingMessage& message) override
    {
        const int index = int(s_.messages.size());
        DeliveryResult r;
        if (index == s_.loseAt && !s_.lost) {
            s_.lost = true;
            r.connectionLost = true;
            for (qsizetype i = 0; i < message.envelope.size(); ++i) {
                r.outcomes << (s_.lostAfterWhole ? RowOutcome::Unknown : RowOutcome::Failed);
                r.reasons << u"connection lost"_qs;
            }
            // A message that went out whole counts as sent although its verdict is lost, so a
            // wrong second copy would show up in the list of messages.
            if (s_.lostAfterWhole)
                s_.messages.push_back(message);
            return r;
        }
        // Kept before the addresses are judged: a refused address stays in the stored envelope,
        // and the outcomes alone tell it apart.
        s_.messages.push_back(message);
        for (const QString& a : message.envelope) {
            if (s_.refuse.contains(a)) {
                r.outcomes << RowOutcome::Refused;
                r.reasons << u"550 refused"_qs;
            } else if (s_.defer.contains(a)) {
                r.outcomes << RowOutcome::Failed;
                r.reasons << u"451 later"_qs;
            } else {
                r.outcomes << RowOutcome::Accepted;
                r.reasons << QString();
            }
        }
        if (s_.afterMessage)
            s_.afterMessage(index + 1);
        return r;
    }
    void close() noexcept override { ++s_.closed; }

private:
    Shared& s_;
};

// Keeps the two kinds of trouble apart: a first connection that fails goes to failures, a run
// broken off later goes to stops.
class KeepingReporter final : public SendReporter {
public:
    QList<int> reports;
    QStringList failures;
    void progress(int count) override { reports << count; }
    QStringList stops;
    void connectionFailed(const QString& text) override { failures << text; }
    void stoppedEarly(const QString& text) override { stops << text; }
};

class SendWorkerTest : public ::testing::Test {
protected:
    test::TempStore store;
    KeepingChannel::Shared channel;
    KeepingReporter reporter;
    std::atomic<bool> stop{false};
    int connects = 0;

    // Logs written in the same second share a file; each test starts without any.
    void SetUp() override { QDir(SendErrorLogFolder()).removeRecursively(); }

    // Has to come before Members and Record, which both use magazine 1, the index of the first
    // magazine in an empty store.
    void Magazine(bool individual, const QString& atena = u"読者各位"_qs)
    {
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, atena);
        record.useUserName = individual;
        test::AddTestMagazine(record);
    }
    // Member i gets the address m<i>@example.jp, and the tests count on its UserIdx being i too.
    // The number in badAddressAt is compared as text, so the empty default matches no member.
    void Members(int n, const QString& badAddressAt = {})
    {
        Transaction t;
        for (int i = 1; i <= n; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            if (QString::number(i) == badAddressAt)
                v.address = u"abc"_qs;
            InsertMember(1, v, u"20240101"_qs);
        }
        t.commit();
    }
    // Records an issue to all members and returns its number without sending anything. The choices
    // are positional: {true} sets Flg1, {false, true} sets Flg2 and {false, false, false, true}
    // adds 1 to Count1.
    int Record(const QString& body, PostSendChoices choices = {})
    {
        IssueToRecord issue;
        issue.magIdx = 1;
        ConditionInputs in;
        issue.target = BuildTargetClause(in, 1, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = u"今月の号"_qs;
        issue.body = body;
        issue.choices = choices;
        return RecordIssue(issue);
    }
    // Each call stands for one connection. An attempt that is turned away throws before the
    // counter moves, so connects holds only the connections that were made.
    ChannelFactory Factory()
    {
        return [this]() -> std::unique_ptr<SendChannel> {
            if (channel.lost && channel.staysAway)
                throw MailError(u"SMTPの接続エラー 接続できません"_qs);
            ++connects;
            return std::make_unique<KeepingChannel>(channel);
        };
    }
    // Pauses of a few milliseconds between new connections.
    SendPolicy Quick() const
    {
        SendPolicy policy;
        // Three short pauses instead of the policy's own, so a test in which the server stays away
        // does not have to sit through real waiting times.
        policy.reconnectPausesMs = {1, 2, 3};
        return policy;
    }
    // Without a choice this is the issue's first send; with one, even an empty ResumeChoice, it is
    // a resume that picks rows by their stored outcome.
    SendOutcome Send(int magCnt, std::optional<ResumeChoice> resume = std::nullopt)
    {
        return SendIssue(SendJob{1, magCnt, resume}, Factory(), reporter, stop, Quick());
    }
    // Counts over all issues in the store, so it suits tests whose total spans them; a test that
    // needs one issue's rows among several adds its own MagCnt condition.
    static qint64 Rows(StoredOutcome outcome)
    {
        return SelectInteger(u"select count(*) from MagHist where SendComplete = ?"_qs, int(outcome));
    }
    static qint64 Count(const QString& sql) { return SelectInteger(sql); }
};

TEST_F(SendWorkerTest, GroupsOf51BlindCopiesWithTheAddresseeNameAlone)
{
    Magazine(false);
    Members(60);
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(out.mode, SendMode::Group);
    // 60 members make one full group of 51 and a second one of the remaining 9.
    ASSERT_EQ(channel.messages.size(), 2u);
    EXPECT_EQ(channel.messages[0].envelope.size(), 51);
    EXPECT_EQ(channel.messages[1].envelope.size(), 9);
    EXPECT_EQ(channel.messages[1].envelope.last(), u"m60@example.jp"_qs);
    for (const OutgoingMessage& m : channel.messages) {
        EXPECT_TRUE(m.toAddress.isEmpty());  // the To entry is for display only
        EXPECT_EQ(m.toName, u"読者各位"_qs);
        EXPECT_EQ(m.fromName, u"発行者"_qs);
        EXPECT_EQ(m.fromAddress, u"owner@example.jp"_qs);
        EXPECT_EQ(m.subject, u"今月の号"_qs);
    }
    // In group sending each message is reported by itself, with the number of its addresses.
    EXPECT_EQ(reporter.reports, (QList<int>{51, 9}));
    // One connection served both messages and was closed once at the end.
    EXPECT_EQ(channel.closed, 1);
    EXPECT_TRUE(out.errorLogPath.isEmpty());
}

TEST_F(SendWorkerTest, IndividualSendingReportsEvery26AndTheRestAfterTheUpdates)
{
    Magazine(true);
    Members(60);
    const SendOutcome out = Send(Record(u"It's \"quoted\""_qs, {true}));
    EXPECT_EQ(out.mode, SendMode::Individual);
    ASSERT_EQ(channel.messages.size(), 60u);
    EXPECT_EQ(channel.messages[5].envelope, QStringList{u"m6@example.jp"_qs});
    EXPECT_EQ(channel.messages[5].toAddress, u"m6@example.jp"_qs);
    EXPECT_EQ(channel.messages[5].body, u"It's \"quoted\""_qs);  // stored escaped, sent as typed
    // One-by-one sending gathers its progress: 60 members give 26, 26 and then the remaining 8.
    EXPECT_EQ(reporter.reports, (QList<int>{26, 26, 8}));
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 60);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg1 = 1"_qs), 60);
}

TEST_F(SendWorkerTest, PersonalMessagesCarryEachMembersValues)
{
    // The magazine is not set to individual sending; the placeholders in the body alone turn the
    // run into a personal one, with one message for each member.
    Magazine(false);
    Members(2);
    // Only member 1 gets values. The count is long enough to need two separators, and the date is
    // stored as eight digits, so the check on the body covers both conversions.
    ExecuteSql(u"update MagUser set Count1 = 1234567, UserDate1 = '20090401', url = 'http://a.example.jp/' where UserIdx = 1"_qs);
    const SendOutcome out = Send(Record(u"[member name]様 [count1 value] [user date1 yyyy/mm/dd] [url]"_qs));
    EXPECT_EQ(out.mode, SendMode::Personal);
    ASSERT_EQ(channel.messages.size(), 2u);
    EXPECT_EQ(channel.messages[0].body, u"会員1様 1,234,567 2009年4月1日 http://a.example.jp/"_qs);
    EXPECT_EQ(channel.messages[0].toAddress, u"m1@example.jp"_qs);
}

TEST_F(SendWorkerTest, AnUnusableAddressIsSkippedWithoutLogOrCount)
{
    Magazine(true);
    // Member 3's address becomes "abc", which has no domain. It leaves 29 to send, reported as 26
    // and 3, so a skipped member is missing from the progress too.
    Members(30, u"3"_qs);
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(channel.messages.size(), 29u);
    EXPECT_EQ(reporter.reports, (QList<int>{26, 3}));
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(out.skipped, 1);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 29);
    EXPECT_EQ(Rows(StoredOutcome::Refused), 1);  // nothing can go to it: left out of a resume
}

TEST_F(SendWorkerTest, ARefusedAddressInAGroupFailsAloneAndTheGroupStillGoes)
{
    Magazine(false);
    Members(60);
    channel.refuse = {u"m7@example.jp"_qs};
    const test::OpenUmask anyoneReads;
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(out.messagesSent, 2);
    EXPECT_EQ(out.errors, QStringList{u"m7@example.jp  550 refused"_qs});
    EXPECT_EQ(reporter.reports, (QList<int>{51, 9}));
    ASSERT_FALSE(out.errorLogPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(out.errorLogPath), QByteArray("m7@example.jp  550 refused\r\n"));
    EXPECT_EQ(test::FileMode(out.errorLogPath), 0600) << "the log of members' addresses is readable by others";
    EXPECT_EQ(Rows(StoredOutcome::Refused), 1);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 59);
}

// Stored addresses that the transport refuses before the wire (a control character, no
// plain mailbox, a character outside ASCII that a server without SMTPUTF8 refuses) fail
// alone, logged on one line each in a UTF-8 log; their groups still go.
TEST_F(SendWorkerTest, AddressesThatAreNoPlainMailboxFailAloneInTheirGroup)
{
    Magazine(false);
    Members(120);
    ExecuteSql(u"update MagUser set UserAdrs = 'm5@example.jp' || char(13, 10) || 'RCPT TO:<x@evil.example>' where UserIdx = 5"_qs);
    ExecuteSql(u"update MagUser set UserAdrs = 'm60@example.jp' || char(9) where UserIdx = 60"_qs);
    ExecuteSql(u"update MagUser set UserAdrs = 'ﾃｽﾄ@example.jp' where UserIdx = 90"_qs);
    const SendOutcome out = Send(Record(u"本文"_qs));
    QStringList reached;
    for (const OutgoingMessage& m : channel.messages)
        reached << m.envelope;
    EXPECT_EQ(reached.size(), 117);
    EXPECT_FALSE(reached.contains(u"ﾃｽﾄ@example.jp"_qs));
    EXPECT_EQ(out.accepted, 117);
    EXPECT_EQ(out.failed, 3);
    ASSERT_EQ(out.errors.size(), 3);
    EXPECT_TRUE(out.errors[0].startsWith(u"m5@example.jp<U+000D><U+000A>RCPT TO:<x@evil.example>  "_qs))
        << out.errors[0].toStdString();
    EXPECT_TRUE(out.errors[1].startsWith(u"m60@example.jp<U+0009>  "_qs)) << out.errors[1].toStdString();
    EXPECT_TRUE(out.errors[2].startsWith(u"ﾃｽﾄ@example.jp  "_qs)) << out.errors[2].toStdString();
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(out.errorLogPath)).split(u"\r\n"_qs, Qt::SkipEmptyParts), out.errors)
        << "the log is not UTF-8";
    EXPECT_EQ(Rows(StoredOutcome::Refused), 3);
}

// A lost connection is opened again and the run goes on. A message cut off before it went
// out whole is sent again on the new connection; one that went out whole and lost its
// verdict is not (it may have arrived): its members are unknown.
TEST_F(SendWorkerTest, ALostConnectionIsOpenedAgainAndTheRunFinishes)
{
    struct Case {
        const char* what;
        bool lostAfterWhole;
        qint64 accepted, unknown;
    };
    // 120 members go as 51, 51 and 18, and the second message is the one lost. Cut off early, it
    // is sent again and all 120 are accepted. Gone out whole, it is not repeated: 51 + 18 = 69 are
    // accepted and its own 51 are unknown.
    const Case cases[] = {
        {"cut off before the message went out", false, 120, 0},
        {"cut off after the message went out whole", true, 69, 51},
    };
    Magazine(false);
    Members(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to 0 for each case, so that a 1 at the end means this case's send changed the
        // member exactly once.
        ExecuteSql(u"update MagUser set Count1 = 0"_qs);
        // Also clears the mark of the loss; without that the second case would never lose its
        // connection.
        channel = {};
        reporter = {};
        connects = 0;
        channel.loseAt = 1;
        channel.lostAfterWhole = c.lostAfterWhole;
        const SendOutcome out = Send(Record(u"本文"_qs, {false, false, false, true}));
        const int magCnt = int(SelectInteger(u"select max(MagCnt) from MagInfo"_qs));
        // Both cases leave their issue in the store, so the count is limited to the newest one.
        const auto rows = [&](StoredOutcome o) {
            return SelectInteger(u"select count(*) from MagHist where MagCnt = "_qs + QString::number(magCnt)
                                     + u" and SendComplete = ?",
                                 int(o));
        };
        EXPECT_EQ(connects, 2);
        EXPECT_EQ(out.reconnects, 1);
        // Three in both cases, by different ways: the early loss keeps nothing and its retry is
        // the second message, while the late loss is kept itself and has no retry.
        EXPECT_EQ(channel.messages.size(), 3u);
        EXPECT_EQ(rows(StoredOutcome::Accepted), c.accepted);
        EXPECT_EQ(rows(StoredOutcome::Unknown), c.unknown);
        EXPECT_EQ(out.unknown, c.unknown);
        EXPECT_TRUE(out.stoppedEarly.isEmpty());
        EXPECT_TRUE(reporter.stops.isEmpty());
        // Every member tried, so each got the post-send change once.
        EXPECT_EQ(Count(u"select count(*) from MagUser where Count1 = 1"_qs), 120);
    }
}

// When the server stays away the run ends, says why, and leaves the rest untried for a
// resumed send, which reaches exactly them and changes each member once.
TEST_F(SendWorkerTest, AServerThatStaysAwayLeavesTheRestUntriedForAResume)
{
    Magazine(true);
    Members(100);
    // Index 30 is the message to member 31, so 30 have gone out when the connection breaks and no
    // new one can be made.
    channel.loseAt = 30;
    channel.staysAway = true;
    const int magCnt = Record(u"本文"_qs, {false, false, false, true});
    const SendOutcome out = Send(magCnt);
    EXPECT_EQ(channel.messages.size(), 30u);
    EXPECT_EQ(out.accepted, 30);
    ASSERT_EQ(reporter.stops.size(), 1);
    EXPECT_TRUE(reporter.stops[0].contains(u"接続し直せなかった"_qs)) << reporter.stops[0].toStdString();
    // The text given to the reporter also ends the error list, which puts the reason for the stop
    // after the addresses that failed.
    EXPECT_EQ(out.errors.last(), reporter.stops[0]);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 30);
    // Member 31 is among these 70: its message was cut off before it went out, so it goes back to
    // untried and does not stay failed.
    EXPECT_EQ(Rows(StoredOutcome::NotTried), 70);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Count1 = 1"_qs), 30);

    // An empty Shared drops both the loss and staysAway, so the factory accepts connections again.
    channel = {};
    reporter = {};
    const SendOutcome resumed = Send(magCnt, ResumeChoice{});
    EXPECT_EQ(resumed.accepted, 70);
    QStringList reached;
    for (const OutgoingMessage& m : channel.messages)
        reached << m.envelope;
    ASSERT_EQ(reached.size(), 70);
    EXPECT_EQ(reached.first(), u"m31@example.jp"_qs);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 100);
    // The first run changed 30 members and the resume the other 70. A resume that went over all
    // the issue's members would leave the first 30 at 2.
    EXPECT_EQ(Count(u"select count(*) from MagUser where Count1 = 1"_qs), 100);
}

// Members deleted after the issue was recorded get nothing and their rows stay untried,
// wherever the rows fall: inside a batch, across the edge of the first one (20 members one
// by one, a group of 51 together) and last.
TEST_F(SendWorkerTest, MembersDeletedSinceTheIssueWasRecordedArePassedOver)
{
    Magazine(false);
    Members(60);
    // Both issues are recorded before the deletion, so each holds rows for all 60 members, six of
    // them soon without a member.
    const int groupIssue = Record(u"本文"_qs, {true});
    const int individualIssue = Record(u"本文"_qs, {true});
    // 19 to 22 lie on both sides of the edge after 20 rows, 52 is the first row after a group of
    // 51, and 60 is the last row of all.
    const QList<int> deleted{19, 20, 21, 22, 52, 60};
    for (int member : deleted)
        ExecuteSql(u"delete from MagUser where UserIdx = "_qs + QString::number(member));
    QStringList expected;
    for (int i = 1; i <= 60; ++i)
        if (!deleted.contains(i))
            expected << u"m" + QString::number(i) + u"@example.jp";
    struct Case {
        const char* what;
        int individual;
        int magCnt;
        SendMode mode;
    };
    const Case cases[] = {
        {"group", 0, groupIssue, SendMode::Group},
        {"individual", 1, individualIssue, SendMode::Individual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sending mode follows the magazine's setting at the time of the send, not at
        // recording: both issues were recorded with it off, yet the second goes out one by one.
        ExecuteSql(u"update Magzine set UseUserName = "_qs + QString::number(c.individual));
        channel = {};
        const SendOutcome out = Send(c.magCnt);
        EXPECT_EQ(out.mode, c.mode);
        QStringList reached;
        for (const OutgoingMessage& m : channel.messages)
            reached << m.envelope;
        EXPECT_EQ(reached, expected);
        EXPECT_EQ(out.accepted, 54);
        EXPECT_EQ(out.failed + out.skipped + out.unknown, 0);
        EXPECT_TRUE(out.errorLogPath.isEmpty());
        const QString issueRows = u"select count(*) from MagHist where MagCnt = "_qs + QString::number(c.magCnt);
        // 2 is the stored value for accepted, and an untried row may hold either 0 or null, hence
        // the ifnull below. 54 and 6 together account for all 60 rows.
        EXPECT_EQ(Count(issueRows + u" and SendComplete = 2"), 54);
        EXPECT_EQ(Count(issueRows + u" and ifnull(SendComplete, 0) = 0 and MagUser in (19, 20, 21, 22, 52, 60)"), 6);
    }
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg1 = 1"_qs), 54);
}

// A resumed send goes to the untried and failed; the unknown and the refused only when
// included; members paused since never.
TEST_F(SendWorkerTest, AResumeTakesTheRowsTheChoiceIncludes)
{
    Magazine(true);
    Members(10);
    const int magCnt = Record(u"本文"_qs);
    // Per member 1..10. Member 7's value is none the send writes (the store does not keep
    // such values out of the column): past 32 bits, and 2 if it were cut to them.
    const qint64 values[] = {2, 2, 3, 4, 1, 5, 4294967298, 0, 0, 4};
    for (int i = 0; i < 10; ++i)
        ExecuteSql(u"update MagHist set SendComplete = "_qs + QString::number(values[i]) + u" where MagUser = "
                   + QString::number(i + 1));
    ExecuteSql(u"update MagUser set Sleep = 1 where UserIdx = 10"_qs);
    // Member 10 has a failed row but is paused, so it is counted as paused and not as failed. The
    // unknown are members 5, 6 and 7: a value that is none of the known ones is read as unknown,
    // not as untried. The six counts add up to the 10 members.
    const RecipientCounts counts = CountRecipients(1, magCnt);
    EXPECT_EQ(counts.accepted, 2);
    EXPECT_EQ(counts.refused, 1);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.unknown, 3);
    EXPECT_EQ(counts.untried, 2);
    EXPECT_EQ(counts.paused, 1);
    struct Case {
        const char* what;
        ResumeChoice choice;
        QStringList reached;
    };
    const Case cases[] = {
        {"untried and failed", {}, {u"m4@example.jp"_qs, u"m8@example.jp"_qs, u"m9@example.jp"_qs}},
        {"and the unknown", {true, false},
         {u"m4@example.jp"_qs, u"m5@example.jp"_qs, u"m6@example.jp"_qs, u"m7@example.jp"_qs, u"m8@example.jp"_qs,
          u"m9@example.jp"_qs}},
        {"and the refused", {false, true},
         {u"m3@example.jp"_qs, u"m4@example.jp"_qs, u"m8@example.jp"_qs, u"m9@example.jp"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The send of the case before has overwritten the outcomes, so every case starts again
        // from the same rows.
        for (int i = 0; i < 10; ++i)
            ExecuteSql(u"update MagHist set SendComplete = "_qs + QString::number(values[i]) + u" where MagUser = "
                       + QString::number(i + 1));
        channel = {};
        const SendOutcome out = Send(magCnt, c.choice);
        QStringList reached;
        for (const OutgoingMessage& m : channel.messages)
            reached << m.envelope;
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(out.accepted, c.reached.size());
        // The number announced before a resume must equal the number reached: 1 failed + 2 untried
        // = 3, with the 3 unknown 6, and with the 1 refused 4. The counts from before the first
        // case still hold because the rows are reset.
        EXPECT_EQ(ResumeCount(counts, c.choice), c.reached.size());
    }
}

// 4xx on RCPT leaves the member failed (resumable), 5xx refused; the log has the reply.
TEST_F(SendWorkerTest, DeferredAndRefusedRecipientsAreKeptApart)
{
    Magazine(false);
    Members(60);
    // Members 2 and 3 are in the first group of 51 and member 55 in the second, so both verdicts
    // occur within one message and a deferral also in another.
    channel.refuse = {u"m2@example.jp"_qs};
    channel.defer = {u"m3@example.jp"_qs, u"m55@example.jp"_qs};
    const int magCnt = Record(u"本文"_qs);
    const SendOutcome out = Send(magCnt);
    EXPECT_EQ(out.failed, 3);
    EXPECT_EQ(out.errors, (QStringList{u"m2@example.jp  550 refused"_qs, u"m3@example.jp  451 later"_qs,
                                       u"m55@example.jp  451 later"_qs}));
    EXPECT_EQ(Rows(StoredOutcome::Refused), 1);
    EXPECT_EQ(Rows(StoredOutcome::Failed), 2);
    // Also empties the refuse and defer lists, so the two deferred addresses are taken this time.
    channel = {};
    const SendOutcome resumed = Send(magCnt, ResumeChoice{});
    // The two failed members came from different groups; the resume gathers them into one new
    // message and leaves out the refused member 2.
    ASSERT_EQ(channel.messages.size(), 1u);
    EXPECT_EQ(channel.messages[0].envelope, (QStringList{u"m3@example.jp"_qs, u"m55@example.jp"_qs}));
    EXPECT_EQ(resumed.accepted, 2);
}

// A stop leaves the rest untried, logs the stop and says how many remain, whether it comes
// within a batch or while a batch's last message is out (the run then ends between
// batches); a stop after the last message stops nothing.
TEST_F(SendWorkerTest, AStopLeavesTheRestUntriedAndSaysSoWhereverItComes)
{
    struct Case {
        const char* where;
        int stopAfter;  // messages; the first batch is 20
        bool stopped;
    };
    const Case cases[] = {
        {"within the first batch", 10, true},
        {"with the first batch's last message", 20, true},
        {"with the last message", 100, false},
    };
    Magazine(true);
    Members(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QDir(SendErrorLogFolder()).removeRecursively();
        ExecuteSql(u"update MagUser set Flg2 = 0"_qs);
        channel = {};
        reporter = {};
        stop = false;
        channel.afterMessage = [this, &c](int sent) {
            if (sent == c.stopAfter)
                stop = true;
        };
        const int magCnt = Record(u"本文"_qs, {false, true});
        const SendOutcome out = Send(magCnt);
        const int rest = 100 - c.stopAfter;
        EXPECT_EQ(out.stopped, c.stopped);
        EXPECT_EQ(channel.messages.size(), size_t(c.stopAfter));
        EXPECT_EQ(out.remaining, rest);
        EXPECT_EQ(CountRecipients(1, magCnt).untried, rest);
        EXPECT_EQ(Count(u"select count(*) from MagUser where Flg2 = 1"_qs), c.stopAfter) << "only the members tried";
        if (!c.stopped) {
            EXPECT_TRUE(out.errorLogPath.isEmpty());
            EXPECT_EQ(SendEndLine(out), u"送信完了: 100 人 (失敗 0 人)"_qs);
            continue;
        }
        EXPECT_EQ(out.errors, QStringList{u"アプリケーションの終了による中断"_qs});
        EXPECT_EQ(ReadFileBytes(out.errorLogPath), u"アプリケーションの終了による中断\r\n"_qs.toUtf8());
        EXPECT_TRUE(SendEndLine(out).startsWith(u"送信中断 (アプリケーションの終了による中断): "_qs + QString::number(c.stopAfter)
                                                + u" 人 (失敗 0 人)、未送信 " + QString::number(rest) + u" 人  エラーログ: "))
            << SendEndLine(out).toStdString();
    }
}

// An error log that cannot be written is said, with why, where its path would have been.
TEST_F(SendWorkerTest, AnErrorLogThatCannotBeWrittenIsSaid)
{
    Magazine(false);
    Members(3);
    channel.refuse = {u"m2@example.jp"_qs};
    QFile blocker(QDir::cleanPath(SendErrorLogFolder()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder belongs
    blocker.close();
    const SendOutcome out = Send(Record(u"本文"_qs));
    QFile::remove(blocker.fileName());
    EXPECT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errorLogPath.isEmpty());
    EXPECT_TRUE(out.errorLogProblem.contains(u"がフォルダではなくファイルです"_qs))
        << out.errorLogProblem.toStdString();
    EXPECT_TRUE(SendEndLine(out).endsWith(u"  エラーログを書けませんでした: "_qs + out.errorLogProblem))
        << SendEndLine(out).toStdString();
}

TEST_F(SendWorkerTest, AnIssueWithoutRecipientsMakesNoConnection)
{
    Magazine(false);
    // Recording works without members; it is the send that finds no rows and returns before it
    // asks the factory for a channel.
    const SendOutcome out = Send(Record(u"本文"_qs, {true}));
    EXPECT_FALSE(out.recipientsFound);
    EXPECT_EQ(connects, 0);
    EXPECT_TRUE(reporter.reports.isEmpty());
}

TEST_F(SendWorkerTest, AFailedConnectionLeavesTheIssueRecordedWithoutUpdates)
{
    Magazine(false);
    Members(3);
    const int magCnt = Record(u"本文"_qs, {true});
    // The connection fails before any row is touched. That is reported once as a failed
    // connection, the three rows stay untried, no flag is set and no log file is written.
    const SendOutcome out = SendIssue(1, magCnt, []() -> std::unique_ptr<SendChannel> {
        throw MailError(u"SMTPの接続エラー refused"_qs);
    }, reporter, stop);
    EXPECT_FALSE(out.connected);
    EXPECT_EQ(reporter.failures, QStringList{u"SMTPの接続エラー refused"_qs});
    EXPECT_EQ(Rows(StoredOutcome::NotTried), 3);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg1 = 1"_qs), 0);
    EXPECT_TRUE(out.errorLogPath.isEmpty());
}

TEST_F(SendWorkerTest, TwoWorkersOnTheirOwnThreadsEachEndOnce)
{
    Magazine(false);
    Members(60);
    const int first = Record(u"本文"_qs);
    const int second = Record(u"本文"_qs);
    int done = 0, ends = 0;
    std::vector<std::unique_ptr<TMailThread>> workers;
    // One Shared for each worker: the two channels run on different threads and nothing in Shared
    // is locked.
    KeepingChannel::Shared a, b;
    for (auto [magCnt, shared] : {std::pair{first, &a}, std::pair{second, &b}}) {
        // The factory is called later, on its own time, so it captures a plain pointer by value
        // and not the loop's variable, which is gone after the pass.
        KeepingChannel::Shared* kept = shared;
        workers.push_back(std::make_unique<TMailThread>());
        QObject::connect(workers.back().get(), &TMailThread::progress, [&done](int count) { done += count; });
        QObject::connect(workers.back().get(), &BackgroundJob::ended, [&ends] { ++ends; });
        workers.back()->start(SendJob{1, magCnt, std::nullopt},
                              [kept] { return std::make_unique<KeepingChannel>(*kept); });
    }
    const QDeadlineTimer deadline(60000);
    // The workers' signals arrive through this thread's event loop, so it has to be run while
    // waiting. The deadline turns a worker that never ends into a failed check and not a hang.
    while (ends < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Both issues went to the same 60 members, so the progress of the two workers adds up to 120.
    EXPECT_EQ(done, 120);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(Rows(StoredOutcome::Accepted), 120);
    for (const auto& w : workers)
        EXPECT_EQ(w->outcome().accepted, 60);
}

// The window lets a worker go while it sends (the window closes): the run ends at its
// next recipient row, the rows after stay untried, and nothing it reported arrives.
TEST_F(SendWorkerTest, AWorkerDestroyedMidRunStopsAtTheNextRowAndReportsNothing)
{
    Magazine(true);
    Members(300);
    const int magCnt = Record(u"本文"_qs);
    // Declared outside the block below because the worker's thread uses both until the worker is
    // destroyed.
    KeepingChannel::Shared shared;
    std::atomic<int> sent{0};
    shared.afterMessage = [&sent](int count) {
        sent = count;
        // Slows the run to at least 600 ms for 300 messages, so the worker is destroyed well
        // before it could finish.
        QThread::msleep(2);
    };
    int reports = 0;
    {
        TMailThread worker;
        QObject::connect(&worker, &TMailThread::progress, [&reports](int) { ++reports; });
        QObject::connect(&worker, &BackgroundJob::ended, [&reports] { ++reports; });
        worker.start(SendJob{1, magCnt, std::nullopt},
                     [&shared] { return std::make_unique<KeepingChannel>(shared); });
        const QDeadlineTimer deadline(60000);
        // Only sleeps and does not process events: a report delivered here, while the worker still
        // lives, would be counted and spoil the check for 0.
        while (sent < 30 && !deadline.hasExpired())
            QThread::msleep(1);
        ASSERT_GE(sent, 30);
    }
    // Gives reports still queued from the destroyed worker their chance to arrive. With 30
    // messages sent, a step of 26 had already been passed, so a 0 shows that they were dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    // Read without a lock, which relies on the worker's destructor having waited for its thread to
    // end.
    const int reached = int(shared.messages.size());
    EXPECT_LT(reached, 300);
    // Each message that went out has its verdict stored and each other row is untried, so the two
    // counts add up to 300 wherever the stop fell.
    EXPECT_EQ(Rows(StoredOutcome::Accepted), reached);
    EXPECT_EQ(Rows(StoredOutcome::NotTried), 300 - reached);
}

TEST(SendText, PlaceholdersAreReplacedOnlyWhenTheStoredBodyHoldsThem)
{
    // A fixed sending day, so that the placeholder for an empty date has a known result.
    const QDate today(2024, 12, 15);
    Recipient m;
    m.name = u"山田 [url]"_qs;
    m.url = u"http://y.example.jp/"_qs;
    m.count1 = 1234567;
    m.count2 = -5;
    m.date1 = u"20090401"_qs;
    struct Case {
        const char16_t* body;
        const char16_t* expected;
    };
    // The stored body decides which placeholders are replaced, and each is then replaced in the
    // whole text, the name before the address. So "[url]" inside the name stays when the body has
    // no "[url]" of its own, but is replaced as well when it has one, as the second case shows.
    const Case cases[] = {
        {u"[member name]", u"山田 [url]"},  // a name holding a placeholder stays as written
        {u"[member name] [url]", u"山田 http://y.example.jp/ http://y.example.jp/"},
        {u"[count1 value]/[count2 value]", u"1,234,567/-5"},
        {u"[user date1 yyyy/mm/dd]", u"2009年4月1日"},
        {u"[user date2 yyyy/mm/dd]", u"2024年12月15日"},  // no date: the sending day
        {u"[Member Name]", u"[Member Name]"},                // case counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonaliseBody(QString::fromUtf16(c.body), m, today), QString::fromUtf16(c.expected));
    EXPECT_TRUE(HasInsertions(u"x [count2 value]"_qs));
    // Without the closing bracket it is no placeholder, and the body alone would not make the send
    // a personal one.
    EXPECT_FALSE(HasInsertions(u"[member name"_qs));

    m.date1 = u"20090231"_qs;  // no such day: shown as stored
    EXPECT_EQ(PersonaliseBody(u"[user date1 yyyy/mm/dd]"_qs, m, today), u"20090231"_qs);
    // Three results: eight digits give that date, an empty value gives the sending day, and seven
    // digits give an invalid date, not a guess.
    EXPECT_EQ(MemberDateValue(u"20090401"_qs, today), QDate(2009, 4, 1));
    EXPECT_EQ(MemberDateValue(QString(), today), today);
    EXPECT_FALSE(MemberDateValue(u"2009041"_qs, today).isValid());
}

TEST(SendText, ErrorLogNamedByTheMomentInTheDocumentsFolder)
{
    // Single-digit parts check the padding to two digits. The time is joined with hyphens because
    // a Windows file name cannot hold a colon.
    const QString path = SendErrorLogPath(QDateTime(QDate(2024, 4, 5), QTime(7, 8, 9)));
    EXPECT_TRUE(path.endsWith(u"/エラーログ/2024-04-05 07-08-09エラー.txt"_qs)) << path.toStdString();
}

}  // namespace
