// Sending within the provider's caps: the counts over a sliding minute, hour and day (across
// runs and issues), the worker's waits and its stop at the day's cap, and an issue far larger
// than a day's cap finished by repeated resumes. The sending hours: the next moment a
// message may go, in a zone without and one with summer time, the stop at their end and the
// estimate of when a send finishes. Time is an injected clock, so days pass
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
#include "support/LocalZone.h"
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

QDateTime Local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss"_qs);
}

QDateTime Utc(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss"_qs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

SendHours Hours(int start, int end, bool avoid = false)
{
    return SendHours{true, start, end, avoid};
}

constexpr int H(int hour, int minute = 0)
{
    return hour * 60 + minute;
}

// When the hours next let a message go, by the local clock: over midnight, across a change
// to and from summer time (where a fixed number of hours or UTC arithmetic is an hour off),
// at a start the clock skips, and with the minutes around the hour kept free.
TEST_F(SendPacingTest, HoursNameTheNextMomentByTheLocalClock)
{
    struct Case {
        const char* fault;
        const char* zone;
        SendHours hours;
        const char* localFrom;
        const char* utcExpected;
    };
    const SendHours avoidOnly{false, H(8), H(21), true};
    const Case cases[] = {
        {"a moment within the hours is its own", "Asia/Tokyo", Hours(H(8), H(21)), "2027-01-04 20:59:59", "2027-01-04 11:59:59"},
        {"the end belongs to the next day's start", "Asia/Tokyo", Hours(H(8), H(21)), "2027-01-04 21:00:00", "2027-01-04 23:00:00"},
        {"before the start, the same day's start", "Asia/Tokyo", Hours(H(8), H(21)), "2027-01-04 03:00:00", "2027-01-03 23:00:00"},
        {"hours over midnight hold after midnight", "Asia/Tokyo", Hours(H(22), H(2)), "2027-01-04 01:59:00", "2027-01-03 16:59:00"},
        {"hours over midnight end at their end", "Asia/Tokyo", Hours(H(22), H(2)), "2027-01-04 02:00:00", "2027-01-04 13:00:00"},
        {"an end of 24:00 runs to midnight", "Asia/Tokyo", Hours(H(8), H(24)), "2027-01-04 23:59:00", "2027-01-04 14:59:00"},
        {"spring forward: 8:00 is 12:00 UTC, not 13:00", "America/New_York", Hours(H(8), H(21)), "2027-03-13 21:00:00",
         "2027-03-14 12:00:00"},
        {"fall back: 8:00 is 13:00 UTC, not 12:00", "America/New_York", Hours(H(8), H(21)), "2027-11-06 21:00:00",
         "2027-11-07 13:00:00"},
        {"a start the clock skips is the first moment after it", "America/New_York", Hours(H(2, 30), H(21)),
         "2027-03-14 01:00:00", "2027-03-14 07:00:00"},
        {"the top of the hour waits until :03", "Asia/Tokyo", avoidOnly, "2027-01-04 09:58:00", "2027-01-04 01:03:00"},
        {"until :03, not :02", "Asia/Tokyo", avoidOnly, "2027-01-04 10:02:59", "2027-01-04 01:03:00"},
        {":03 itself goes", "Asia/Tokyo", avoidOnly, "2027-01-04 10:03:00", "2027-01-04 01:03:00"},
        {":57 goes", "Asia/Tokyo", avoidOnly, "2027-01-04 09:57:59", "2027-01-04 00:57:59"},
        {"the gap before the end carries to the next start's :03", "Asia/Tokyo", Hours(H(8), H(21), true),
         "2027-01-04 20:58:00", "2027-01-04 23:03:00"},
        {"a start on the hour is kept free until :03", "Asia/Tokyo", Hours(H(8), H(21), true), "2027-01-04 07:00:00",
         "2027-01-03 23:03:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " (" + c.zone + ")");
        const test::LocalZone zone(c.zone);
        const QDateTime from = Local(c.localFrom);
        ASSERT_TRUE(from.isValid());
        EXPECT_EQ(NextSendingMoment(c.hours, from).toUTC(), Utc(c.utcExpected))
            << NextSendingMoment(c.hours, from).toUTC().toString(Qt::ISODate).toStdString();
    }
}

// The gate under the hours: a wait for the minutes around the hour, a stop when the next
// message could go only after the end (a cap's wait that runs past it included), and the
// day's cap still a stop of its own.
TEST_F(SendPacingTest, GateStopsAtTheEndOfTheHours)
{
    using V = SendPacer::Verdict;
    const test::LocalZone zone("Asia/Tokyo");
    struct Case {
        const char* fault;
        SendCaps caps;
        SendHours hours;
        const char* localNow;
        std::vector<std::pair<qint64, int>> sent;
        V verdict;
        const char* localUntil;
        SendPacer::Reason reason = SendPacer::Reason::Caps;
    };
    const Case cases[] = {
        {"within the hours it goes", {}, Hours(H(8), H(21)), "2027-01-04 12:00:00", {}, V::Now, nullptr},
        {"outside, a stop until the start", {}, Hours(H(8), H(21)), "2027-01-04 21:30:00", {}, V::HoursEnd,
         "2027-01-05 08:00:00"},
        {"a minute's wait past the end is a stop", {2, 0, 0}, Hours(H(8), H(21)), "2027-01-04 20:59:30", {{10, 2}},
         V::HoursEnd, "2027-01-05 08:00:00"},
        {"a minute's wait within the hours is a wait", {2, 0, 0}, Hours(H(8), H(21)), "2027-01-04 20:58:30", {{10, 2}},
         V::Wait, "2027-01-04 20:59:20"},
        {"the top of the hour is a wait", {}, SendHours{false, 0, 0, true}, "2027-01-04 09:59:00", {}, V::Wait,
         "2027-01-04 10:03:00", SendPacer::Reason::TopOfHour},
        {"the day full outside the hours: the cap's time when later", {0, 0, 2}, Hours(H(8), H(21)),
         "2027-01-04 22:00:00", {{10 * 3600, 2}}, V::DayFull, "2027-01-05 12:00:00"},
        {"the day full outside the hours: the start when later", {0, 0, 2}, Hours(H(8), H(21)), "2027-01-04 22:00:00",
         {{20 * 3600, 2}}, V::DayFull, "2027-01-05 08:00:00"},
        {"a cap freed at the end waits for the next start", {0, 0, 2}, Hours(H(8), H(21)), "2027-01-04 22:00:00",
         {{3600, 2}}, V::DayFull, "2027-01-06 08:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ExecuteSql(u"delete from SendTimes"_qs);
        clock.set(Local(c.localNow));
        SentBefore(clock, c.sent);
        const SendPacer pacer(c.caps, c.hours, clock);
        const SendPacer::Gate gate = pacer.gate(1);
        EXPECT_EQ(gate.verdict, c.verdict);
        if (c.localUntil) {
            EXPECT_EQ(gate.until.toLocalTime(), Local(c.localUntil))
                << gate.until.toLocalTime().toString(Qt::ISODate).toStdString();
            EXPECT_EQ(gate.reason, c.reason);
        }
    }
}

// The confirmation's estimate: said only when the send has to stop on the way, naming what
// stops it, with the moment the last recipient goes.
TEST_F(SendPacingTest, EstimateSaysWhenASendThatPausesFinishes)
{
    const test::LocalZone zone("Asia/Tokyo");
    struct Case {
        const char* fault;
        qint64 recipients;
        SendCaps caps;
        SendHours hours;
        const char* localStart;
        const char* localFinish;  // null: no pause, nothing said
        const char* line;
    };
    const Case cases[] = {
        {"no cap: nothing to say", 5000, {}, {}, "2027-01-04 09:00:00", nullptr, ""},
        {"a minute's cap alone never stops it", 10, {2, 0, 0}, {}, "2027-01-04 09:00:00", nullptr, ""},
        {"the day's cap: the next day", 5, {0, 0, 3}, {}, "2027-01-04 09:00:00", "2027-01-05 09:00:00",
         "送信上限のため、全員に送り終えるのは 1月5日 09:00 ごろの見込みです (途中で止まり、続きは予約の一覧から送信します)。"},
        {"the hours: the next morning", 10, {2, 0, 0}, Hours(H(8), H(21)), "2027-01-04 20:57:00", "2027-01-05 08:01:00",
         "送信する時間帯のため、全員に送り終えるのは 1月5日 08:01 ごろの見込みです (途中で止まり、続きは予約の一覧から送信します)。"},
        {"a start outside the hours waits for them", 1, {}, Hours(H(8), H(21)), "2027-01-04 06:00:00",
         "2027-01-04 08:00:00",
         "送信する時間帯のため、全員に送り終えるのは 08:00 ごろの見込みです (途中で止まり、続きは予約の一覧から送信します)。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const FinishEstimate estimate = EstimateFinish(c.recipients, c.caps, c.hours, Local(c.localStart));
        EXPECT_EQ(estimate.paused, c.localFinish != nullptr);
        if (c.localFinish) {
            EXPECT_EQ(estimate.finish.toLocalTime(), Local(c.localFinish))
                << estimate.finish.toLocalTime().toString(Qt::ISODate).toStdString();
        }
        EXPECT_EQ(FinishEstimateLine(estimate, Local(c.localStart)), QString::fromUtf8(c.line));
    }
}

TEST_F(SendPacingTest, StoredHoursReadBackAndHoursThatAreNoTimeLimitNothing)
{
    EXPECT_EQ(LoadSendHours(), SendHours{}) << "off by default";
    EXPECT_EQ(LoadLateGraceMinutes(), 60);
    ServerSettings s;
    s.smtpServer = u"smtp.example.jp"_qs;
    s.smtpPort = 587;
    s.hours = Hours(H(8, 30), H(21), true);
    s.lateGraceMinutes = 90;
    SaveServerSettings(s, {});
    EXPECT_EQ(LoadSendHours(), s.hours);
    EXPECT_EQ(LoadLateGraceMinutes(), 90);
    // The same start and end would let nothing go: refused when saved, read as no hours.
    s.hours = Hours(H(8), H(8));
    ASSERT_TRUE(CheckServerSettings(s).has_value());
    EXPECT_EQ(CheckServerSettings(s)->field, ServerField::SendHours);
    CommonRow row;
    row.numbers = {1, H(8), H(8)};
    WriteCommonRow(kSendHoursKey, row);
    EXPECT_FALSE(LoadSendHours().limited);
    for (const auto& [text, minute] : std::vector<std::pair<QString, std::optional<int>>>{
             {u"8:00"_qs, H(8)}, {u"08:30"_qs, H(8, 30)}, {u"24:00"_qs, H(24)}, {u"24:01"_qs, std::nullopt},
             {u"9:60"_qs, std::nullopt}, {u"9"_qs, std::nullopt}})
        EXPECT_EQ(MinuteOfDayFrom(text), minute) << text.toStdString();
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

// A send that reaches the end of the hours stops with the rest untried and says until when,
// by the local clock of a zone without and one with a change to summer time that night; the
// resume at that moment sends the rest, nobody twice.
TEST_F(SendPacingRunTest, HoursStopASendAtTheirEndAndTheRestGoesAtTheNextStart)
{
    struct Case {
        const char* zone;
        const char* localStart;
        const char* utcResume;
    };
    const Case cases[] = {
        {"Asia/Tokyo", "2027-03-13 20:58:30", "2027-03-13 23:00:00"},
        {"America/New_York", "2027-03-13 20:58:30", "2027-03-14 12:00:00"},
        {"America/New_York", "2027-11-06 20:58:30", "2027-11-07 13:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.localStart);
        const test::LocalZone zone(c.zone);
        test::SmtpTestServer server;
        Clear();
        clock.set(Local(c.localStart));
        reporter = PacingReporter();
        Members(5, true);
        UseSmtpServer(server.port());
        SetCaps({2, 0, 0});
        ServerSettings s;
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.hours = Hours(H(8), H(21));
        s.caps = {2, 0, 0};
        SaveServerSettings(s, rows);
        const int magCnt = RecordToAll(magIdx);

        const SendOutcome out = Run(magCnt, false);
        EXPECT_EQ(out.accepted, 4) << "two at 20:58:30, two at 20:59:30, none at 21:00:30";
        EXPECT_EQ(out.pausedUntil, Utc(c.utcResume)) << out.pausedUntil.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(out.remaining, 1);
        EXPECT_EQ(SendEndLine(out), u"送信中断 (送信する時間帯が終わりました): 4 人 (失敗 0 人)、未送信 1 人"_qs);
        EXPECT_TRUE(reporter.failures.isEmpty()) << reporter.failures.join(u'\n').toStdString();

        // Before the start a resume connects to nothing; at the start it sends the rest.
        clock.set(Utc(c.utcResume).addSecs(-60));
        const SendOutcome early = Run(magCnt, true);
        EXPECT_FALSE(early.connected);
        EXPECT_EQ(early.pausedUntil, Utc(c.utcResume));
        clock.set(Utc(c.utcResume));
        const SendOutcome rest = Run(magCnt, true);
        EXPECT_EQ(rest.accepted, 1);
        const QHash<QString, int> copies = CopiesAt(server);
        EXPECT_EQ(copies.size(), 5);
        for (auto it = copies.begin(); it != copies.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
}

}  // namespace
