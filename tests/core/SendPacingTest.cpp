// Sending within the provider's caps: the counts over a sliding minute, hour and day (across
// runs and issues), the worker's waits and its stop at the day's cap, and an issue far larger
// than a day's cap finished by repeated resumes. Time is an injected clock, so days pass
// without waiting; the messages go to real SMTP servers on loopback.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendChannels.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// A clock that stands still until told, and whose waits take no time: a wait moves it to
// its end at once. With `holdWaits` a wait moves nothing and lasts until the stop request,
// so only a stop can end it.
class PacingClock final : public SendClock {
public:
    explicit PacingClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>& stop) override
    {
        waits << until;
        if (holdWaits) {
            waiting = true;
            while (!stop)
                QThread::msleep(1);
            return false;
        }
        if (stop)
            return false;
        now_ = std::max(now_, until);
        return true;
    }
    void set(const QDateTime& t) { now_ = t; }
    void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

    QList<QDateTime> waits;
    bool holdWaits = false;
    std::atomic<bool> waiting{false};

private:
    QDateTime now_;
};

class PacingReporter final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString& text) override { failures << text; }
    void stoppedEarly(const QString& text) override { failures << text; }
    void waiting(const QDateTime& until) override { waits << until; }
    QStringList failures;
    QList<QDateTime> waits;  // an invalid time after each wait
};

const QDateTime kMorning(QDate(2026, 12, 16), QTime(9, 0, 0));

void SetCaps(const SendCaps& caps)
{
    CommonRow row;
    row.numbers = {caps.perMinute, caps.perHour, caps.perDay};
    WriteCommonRow(kSendCapsKey, row);
}

void UseSmtpServer(int port)
{
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    s.smtpPort = port;
    SaveServerSettings(s, {});
}

int RecordToAll(int magIdx)
{
    IssueToRecord issue;
    issue.magIdx = magIdx;
    ConditionInputs in;
    issue.target = BuildTargetClause(in, magIdx, DefaultFieldNames());
    issue.count = CountTargets(issue.target.clause);
    issue.subject = u"今月の号"_qs;
    issue.body = u"本文"_qs;
    return RecordIssue(issue);
}

template <typename Server>
QHash<QString, int> CopiesAt(const Server& server)
{
    QHash<QString, int> copies;
    for (const test::ReceivedMail& m : server.received())
        for (const QString& to : m.to)
            ++copies[to];
    return copies;
}

// Sends recorded as handed over at these offsets from the clock's time (seconds, count).
void SentBefore(PacingClock& clock, const std::vector<std::pair<qint64, int>>& sends)
{
    const QDateTime now = clock.now();
    SendPacer pacer({}, clock);
    for (const auto& [ago, count] : sends) {
        clock.set(now.addSecs(-ago));
        pacer.handedOver(count);
    }
    clock.set(now);
    pacer.flush();
}

class SendPacingTest : public ::testing::Test {
protected:
    test::TempStore store;
    PacingClock clock{kMorning};
};

// What the caps let a message go, after sends that an earlier run (or issue) recorded.
TEST_F(SendPacingTest, GateCountsEachWindowFromTheRecordedSends)
{
    using V = SendPacer::Verdict;
    struct Case {
        const char* fault;
        SendCaps caps;
        std::vector<std::pair<qint64, int>> sent;  // seconds ago, recipients
        int recipients;
        V verdict;
        qint64 untilFromNow;  // for Wait and DayFull
    };
    const Case cases[] = {
        {"no cap holds anything back", {}, {{1, 5000}}, 51, V::Now, 0},
        {"a minute full waits for its oldest to leave", {10, 0, 0}, {{30, 4}, {20, 6}}, 1, V::Wait, 30},
        {"enough must leave for the whole message", {10, 0, 0}, {{30, 4}, {20, 6}}, 5, V::Wait, 40},
        {"sends older than the window count no more", {10, 0, 0}, {{61, 10}}, 10, V::Now, 0},
        {"a send exactly a window ago has left it", {10, 0, 0}, {{60, 10}}, 10, V::Now, 0},
        {"the hour counts sends of the whole hour", {0, 100, 0}, {{3000, 60}, {10, 40}}, 1, V::Wait, 600},
        {"under every cap it goes now", {10, 100, 1000}, {{30, 9}, {1000, 90}, {40000, 900}}, 1, V::Now, 0},
        {"the day's cap stops rather than waits", {0, 0, 1000}, {{23 * 3600, 1000}}, 1, V::DayFull, 3600},
        {"the day and the minute both full: the later time, a stop", {5, 0, 1000},
         {{86000, 995}, {10, 5}}, 1, V::DayFull, 400},
        {"yesterday's sends count no more", {0, 0, 1000}, {{86400, 1000}}, 1000, V::Now, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ExecuteSql(u"delete from SendTimes"_qs);
        SentBefore(clock, c.sent);
        const SendPacer pacer(c.caps, clock);
        const SendPacer::Gate gate = pacer.gate(c.recipients);
        EXPECT_EQ(gate.verdict, c.verdict);
        if (c.verdict != V::Now) {
            EXPECT_EQ(clock.now().secsTo(gate.until), c.untilFromNow);
        }
    }
}

TEST_F(SendPacingTest, WaitTextsSayUntilWhenInJapanese)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 0, 0));
    EXPECT_EQ(CapWaitText(QDateTime(QDate(2026, 12, 16), QTime(14, 5, 0)), now), u"送信上限のため 14:05 まで待機中"_qs);
    // Within a minute: the minute after, never a time before the wait ends.
    EXPECT_EQ(CapTimeText(QDateTime(QDate(2026, 12, 16), QTime(14, 5, 1)), now), u"14:06"_qs);
    EXPECT_EQ(CapTimeText(QDateTime(QDate(2026, 12, 17), QTime(8, 59, 30)), now), u"12月17日 09:00"_qs);
}

TEST_F(SendPacingTest, StoredCapsReadBackAndNoneMeansNoLimit)
{
    EXPECT_EQ(LoadSendCaps(), SendCaps{});
    ServerSettings s;
    s.smtpServer = u"smtp.example.jp"_qs;
    s.smtpPort = 587;
    s.caps = {30, 0, 1000};
    SaveServerSettings(s, {});
    ServerSettings read;
    LoadServerSettings(read);
    EXPECT_EQ(read.caps, (SendCaps{30, 0, 1000}));
    s.caps.perHour = -1;
    ASSERT_TRUE(CheckServerSettings(s).has_value());
    EXPECT_EQ(CheckServerSettings(s)->field, ServerField::SendCaps);
}

class SendPacingRunTest : public SendPacingTest {
protected:
    PacingReporter reporter;
    std::atomic<bool> stop{false};

    int magIdx = 0;

    void Members(int n, bool individual)
    {
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, u"読者各位"_qs);
        record.useUserName = individual;
        magIdx = test::AddTestMagazine(record);
        test::AddTestMembers(magIdx, n);
    }
    // Everything a case wrote goes, so the next starts from an empty store.
    static void Clear()
    {
        for (const char* table : {"MagHist", "MagInfo", "MagUser", "Magzine", "SendTimes", "MagSendClaim", "CommonTBL"})
            ExecuteSql(u"delete from "_qs + QLatin1String(table));
    }
    SendOutcome Run(int magCnt, bool resume)
    {
        SendPolicy policy;
        policy.clock = &clock;
        SendJob job{magIdx, magCnt, std::nullopt};
        if (resume)
            job.resume = ResumeChoice{};
        return SendIssue(job, SmtpChannelFactory(), reporter, stop, policy);
    }
};

// The minute's and the hour's caps make the run wait, saying until when, and everyone gets
// the issue in the one run; the day's cap stops it with the rest untried, reported as no
// failure. In group sending a message carries no more addresses than the smallest cap.
TEST_F(SendPacingRunTest, WaitsForMinuteAndHourAndStopsAtTheDay)
{
    struct Case {
        const char* fault;
        bool individual;
        SendCaps caps;
        int members;
        int accepted;     // in the first run
        int waits;
        qint64 minutes;   // the clock moved by at least this many
        int largestMessage;
        int connections = 1;
    };
    const Case cases[] = {
        {"one by one, 5 a minute", true, {5, 0, 0}, 12, 12, 2, 2, 1},
        {"groups cut to the cap of 5 a minute", false, {5, 0, 0}, 12, 12, 2, 2, 5},
        {"an hour's cap waits an hour", true, {0, 4, 0}, 10, 10, 2, 120, 1},
        {"a day's cap stops", true, {0, 0, 7}, 12, 7, 0, 0, 1},
        {"a day's cap stops whole groups", false, {0, 0, 25}, 60, 25, 0, 0, 25},
        {"the day's last few go in a smaller group", false, {0, 0, 60}, 120, 60, 0, 0, 51},
        {"one by one over 3 connections, 5 a minute", true, {5, 0, 0}, 12, 12, 2, 2, 1, 3},
        {"one by one over 3 connections, a day's cap stops", true, {0, 0, 7}, 12, 7, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        test::SmtpTestServer server;
        Clear();
        clock.set(kMorning);
        reporter = PacingReporter();
        Members(c.members, c.individual);
        UseSmtpServer(server.port());
        SetCaps(c.caps);
        CommonRow connections;
        connections.numbers[0] = c.connections;
        WriteCommonRow(kConnectionsKey, connections);
        const int magCnt = RecordToAll(magIdx);

        const SendOutcome out = Run(magCnt, false);
        EXPECT_EQ(out.connections, c.connections);
        EXPECT_TRUE(reporter.failures.isEmpty()) << reporter.failures.join(u'\n').toStdString();
        EXPECT_EQ(out.accepted, c.accepted);
        EXPECT_EQ(out.waits, c.waits);
        EXPECT_EQ(reporter.waits.size(), 2 * c.waits);
        EXPECT_GE(kMorning.secsTo(clock.now()), c.minutes * 60);
        int largest = 0;
        for (const test::ReceivedMail& m : server.received())
            largest = std::max(largest, int(m.to.size()));
        EXPECT_EQ(largest, c.largestMessage);
        const RecipientCounts counts = CountRecipients(magIdx, magCnt);
        EXPECT_EQ(counts.untried, c.members - c.accepted) << "the rest is left for a resumed send";
        EXPECT_EQ(counts.unknown, 0) << "nothing held back is left handed over";
        EXPECT_EQ(out.capReachedUntil.isValid(), c.accepted < c.members);
        // The end line says the cap stopped it and how many remain, never "送信完了".
        EXPECT_EQ(out.remaining, c.members - c.accepted);
        EXPECT_EQ(SendEndLine(out),
                  (c.accepted < c.members ? u"送信中断 (1 日あたりの最大送信数に達しました): "_qs : u"送信完了: "_qs)
                      + QString::number(c.accepted) + u" 人 (失敗 0 人)"
                      + (c.accepted < c.members ? u"、未送信 "_qs + QString::number(c.members - c.accepted) + u" 人"
                                                : QString()));
        if (out.capReachedUntil.isValid()) {
            EXPECT_EQ(CapsAllowAt(LoadSendCaps(), clock), out.capReachedUntil);
            // A run in the same day sends nothing and connects to nothing.
            const int before = int(server.received().size());
            const SendOutcome again = Run(magCnt, true);
            EXPECT_FALSE(again.connected);
            EXPECT_EQ(again.capReachedUntil, out.capReachedUntil);
            EXPECT_EQ(int(server.received().size()), before);
        }
    }
}

// A stop request ends a wait at once: the clock's wait returns only for a stop.
TEST_F(SendPacingRunTest, StopEndsAWait)
{
    test::SmtpTestServer server;
    Members(6, true);
    UseSmtpServer(server.port());
    SetCaps({2, 0, 0});
    const int magCnt = RecordToAll(magIdx);
    clock.holdWaits = true;
    SendOutcome out;
    QThread* run = QThread::create([&] {
        out = Run(magCnt, false);
        CloseThreadConnection();
    });
    run->start();
    while (!clock.waiting)
        QThread::msleep(1);
    stop = true;
    ASSERT_TRUE(run->wait(QDeadlineTimer(60000)));
    delete run;
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.accepted, 2);
    const RecipientCounts counts = CountRecipients(magIdx, magCnt);
    EXPECT_EQ(counts.accepted, 2);
    EXPECT_EQ(counts.untried, 4);
    EXPECT_EQ(counts.unknown, 0);
}

// An issue of 20 000 members under a cap of 1 000 a day: the first run stops at the cap,
// and the resume a timer would run every hour ("when allowed": nothing before the cap
// allows) finishes it over the days, every member mailed exactly once.
TEST_F(SendPacingRunTest, TwentyThousandUnderAThousandADayFinishOverDays)
{
    constexpr int kMembers = 20000;
    test::SmtpSink sink;
    Members(kMembers, false);
    UseSmtpServer(sink.port());
    SetCaps({0, 0, 1000});
    const int magCnt = RecordToAll(magIdx);

    SendOutcome out = Run(magCnt, false);
    ASSERT_TRUE(out.capReachedUntil.isValid());
    int runs = 1;
    int hoursIdle = 0;
    while (CountRecipients(magIdx, magCnt).untried > 0) {
        ASSERT_LT(runs, 40) << "it should have finished in about three weeks";
        clock.advance(3600);
        if (CapsAllowAt(LoadSendCaps(), clock).isValid()) {
            ++hoursIdle;
            continue;
        }
        out = Run(magCnt, true);
        ASSERT_TRUE(reporter.failures.isEmpty()) << reporter.failures.join(u'\n').toStdString();
        EXPECT_GT(out.accepted, 0) << "a run the cap allowed sends";
        EXPECT_LE(out.accepted, 1000);
        ++runs;
    }
    EXPECT_GE(runs, 20);
    EXPECT_GT(hoursIdle, 0);
    EXPECT_GE(kMorning.daysTo(clock.now()), 19);
    const QHash<QString, int> copies = CopiesAt(sink);
    EXPECT_EQ(copies.size(), kMembers);
    for (auto it = copies.begin(); it != copies.end(); ++it)
        ASSERT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_EQ(CountRecipients(magIdx, magCnt).accepted, kMembers);
}

}  // namespace
