// The list of scheduled sends run with an injected clock against a real SMTP server: an
// entry goes once at its time with the members of that moment, a late one waits for the
// publisher, entries held back by a cap go in the order they fell due, the sending hours
// move an entry over midnight by the local clock (with and without summer time), a claim
// left by a run that died is resumed without a second copy, and a restore holds what it
// brings back and never sends again what went out.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/ByteLock.h"
#include "sending/HtmlIssue.h"
#include "sending/Schedule.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "store/Backup.h"
#include "store/CommonRows.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/IssueRows.h"
#include "support/LocalZone.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Stands still until set; a wait moves it to the wait's end at once.
class ScheduleClock final : public SendClock {
public:
    QDateTime now() const override { return now_; }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>& stop) override
    {
        if (stop)
            return false;
        now_ = std::max(now_, until);
        return true;
    }
    void set(const QDateTime& t) { now_ = t; }

private:
    QDateTime now_;
};

class LineReporter final : public ScheduleRunReporter {
public:
    void entryLine(const ScheduleEntry&, const QString& line) override { lines << line; }
    void progress(int) override {}
    void connectionFailed(const QString& text) override { lines << text; }
    void stoppedEarly(const QString& text) override { lines << text; }
    QStringList lines;
};

QDateTime At(const char* local)
{
    return QDateTime::fromString(QString::fromLatin1(local), u"yyyy-MM-dd HH:mm:ss"_qs);
}

QDateTime UtcAt(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss"_qs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, u"読者各位"_qs);
        record.useUserName = true;
        magIdx = test::AddTestMagazine(record);
        test::AddTestMembers(magIdx, 3);
        Server(server.port());
    }

    static void Server(int port, const SendCaps& caps = {}, const SendHours& hours = {}, int grace = 60)
    {
        ServerSettings s;
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        s.caps = caps;
        s.hours = hours;
        s.lateGraceMinutes = grace;
        SaveServerSettings(s, rows);
    }

    ScheduledIssue Issue(const QString& subject) const
    {
        ScheduledIssue issue;
        issue.magIdx = magIdx;
        issue.subject = subject;
        issue.body = u"[member name] 様\r\n発行者 owner@example.jp\r\n"_qs;
        issue.choices[0] = true;  // flag 1 on
        issue.individual = true;
        return issue;
    }

    int Schedule(const QString& subject, const QDateTime& at)
    {
        return ScheduleIssue(Issue(subject), at, at.addSecs(-3600));
    }

    ScheduleRunResult RunAt(const QDateTime& t)
    {
        clock.set(t);
        SendPolicy policy;
        policy.clock = &clock;
        return RunDueEntries(SmtpChannelFactory(), reporter, stop, policy);
    }

    ScheduleRunResult SendNowAt(int id, const QDateTime& t)
    {
        clock.set(t);
        SendPolicy policy;
        policy.clock = &clock;
        return RunEntryNow(id, SmtpChannelFactory(), reporter, stop, policy);
    }

    ScheduleEntry Entry(int id) const
    {
        const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
        EXPECT_TRUE(entry.has_value()) << id;
        return entry.value_or(ScheduleEntry{});
    }

    QHash<QString, int> Copies() const
    {
        QHash<QString, int> copies;
        for (const test::ReceivedMail& m : server.received())
            for (const QString& to : m.to)
                ++copies[to];
        return copies;
    }

    QString Lines() const { return reporter.lines.join(u'\n'); }

    test::TempStore store;
    test::SmtpTestServer server;
    ScheduleClock clock;
    LineReporter reporter;
    std::atomic<bool> stop{false};
    int magIdx = 0;
};

// Nothing before its time; at its time the issue is recorded then, for the members of then,
// with its post-send change and that day's date; once sent, never again.
TEST_F(ScheduleTest, AnEntryGoesOnceAtItsTimeWithTheMembersOfThatMoment)
{
    const int id = Schedule(u"一月号"_qs, At("2027-01-04 09:00:00"));
    EXPECT_EQ(ScheduleMembersNow(Entry(id)), 3);
    test::AddTestMember(magIdx, u"後から"_qs, u"later@example.jp"_qs);
    EXPECT_EQ(ScheduleMembersNow(Entry(id)), 4) << "the condition counts the members of now";

    const ScheduleRunResult early = RunAt(At("2027-01-04 08:59:59"));
    EXPECT_EQ(early.sent + early.held + early.postponed, 0);
    EXPECT_EQ(server.receivedCount(), 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0) << "recorded only when it goes";

    const ScheduleRunResult due = RunAt(At("2027-01-04 09:00:30"));
    EXPECT_EQ(due.sent, 1) << Lines().toStdString();
    EXPECT_TRUE(due.problem.isEmpty()) << due.problem.toStdString();
    const ScheduleEntry sent = Entry(id);
    EXPECT_EQ(sent.state, ScheduleState::Done);
    ASSERT_GT(sent.magCnt, 0);
    EXPECT_EQ(Copies().size(), 4);
    EXPECT_TRUE(Copies().contains(u"later@example.jp"_qs));
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 4);
    Query info;
    info.add(u"select AddDate, Title from MagInfo where MagCnt = ?"_qs);
    info.bind(1, sent.magCnt);
    info.open();
    EXPECT_EQ(info.text(0), u"2027/01/04 09:00:30"_qs) << "recorded at the time it went";
    EXPECT_EQ(info.text(1), u"一月号"_qs);
    info.close();

    // Sent as text and HTML, an entry records the template it was confirmed with, whatever
    // the template says by the time it goes.
    ScheduledIssue withHtml = Issue(u"HTML の号"_qs);
    withHtml.html = IssueHtml{u"予約時"_qs, CurrentIssueHtml(QString()).templateText + u"<!-- 予約したときのテンプレート -->"};
    const int html = ScheduleIssue(withHtml, At("2027-01-04 09:10:00"), At("2027-01-04 09:00:30"));
    EXPECT_EQ(Entry(html).issue.html, withHtml.html);
    ASSERT_EQ(RunAt(At("2027-01-04 09:10:00")).sent, 1) << Lines().toStdString();
    EXPECT_EQ(ReadIssueHtml(magIdx, Entry(html).magCnt), withHtml.html);
    EXPECT_TRUE(server.received().last().raw.contains("multipart/alternative"));

    const ScheduleRunResult again = RunAt(At("2027-01-04 09:30:00"));
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(server.receivedCount(), 8);
    EXPECT_TRUE(ScheduleWakeTimes(At("2027-01-04 09:30:00")).empty()) << "nothing left to wake for";
}

// Found within the grace it goes; past it, it waits, marked, for the publisher, who sends it
// now. The grace is a setting.
TEST_F(ScheduleTest, AnEntryFoundLateWaitsForThePublisher)
{
    struct Case {
        const char* fault;
        int grace;
        const char* runAt;
        bool sent;
    };
    const Case cases[] = {
        {"within the hour it goes", 60, "2027-01-04 09:59:59", true},
        {"a second past the hour it waits", 60, "2027-01-04 10:00:01", false},
        {"hours after the time (a computer that was off) it waits", 60, "2027-01-04 18:00:00", false},
        {"a longer grace lets it go", 120, "2027-01-04 10:00:01", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Server(server.port(), {}, {}, c.grace);
        const int before = server.receivedCount();
        const int id = Schedule(QString::fromUtf8(c.fault), At("2027-01-04 09:00:00"));
        const ScheduleRunResult run = RunAt(At(c.runAt));
        EXPECT_EQ(run.sent, c.sent ? 1 : 0) << Lines().toStdString();
        EXPECT_EQ(server.receivedCount() - before, c.sent ? 3 : 0);
        if (c.sent)
            continue;
        EXPECT_EQ(run.held, 1);
        EXPECT_EQ(run.failed, 0) << "late is no failure";
        const ScheduleEntry held = Entry(id);
        EXPECT_EQ(held.state, ScheduleState::HeldLate);
        EXPECT_EQ(ScheduleStateText(held), u"予定時刻を過ぎています"_qs);
        EXPECT_TRUE(reporter.lines.last().contains(u"予定時刻を過ぎています"_qs)) << Lines().toStdString();
        EXPECT_TRUE(ScheduleWakeTimes(At(c.runAt)).empty()) << "a held entry wakes no run";
        EXPECT_EQ(RunAt(At(c.runAt).addSecs(60)).sent, 0) << "a later run leaves it held";
        const ScheduleRunResult now = SendNowAt(id, At(c.runAt).addSecs(120));
        EXPECT_EQ(now.sent, 1) << Lines().toStdString();
        EXPECT_EQ(server.receivedCount() - before, 3);
    }
}

// Three entries held back by the day's cap go on, one a day, in the order they fell due,
// whatever order they were made in; an entry waits unrecorded while the cap allows nothing.
TEST_F(ScheduleTest, EntriesHeldBackByACapGoInTheOrderTheyFellDue)
{
    Server(server.port(), {0, 0, 3});
    const int third = Schedule(u"三番目"_qs, At("2027-01-04 09:20:00"));
    const int second = Schedule(u"二番目"_qs, At("2027-01-04 09:10:00"));
    const int first = Schedule(u"一番目"_qs, At("2027-01-04 09:00:00"));

    const ScheduleRunResult day1 = RunAt(At("2027-01-04 09:30:00"));
    EXPECT_EQ(day1.sent, 1) << Lines().toStdString();
    EXPECT_EQ(day1.postponed, 2);
    EXPECT_EQ(Entry(first).state, ScheduleState::Done);
    for (const int id : {second, third}) {
        const ScheduleEntry waiting = Entry(id);
        EXPECT_EQ(waiting.state, ScheduleState::Waiting);
        EXPECT_EQ(waiting.cause, ScheduleCause::Caps);
        EXPECT_FALSE(waiting.recorded()) << "its condition is evaluated when it goes";
        EXPECT_EQ(ScheduleStateText(waiting), u"送信上限のため待機"_qs);
    }
    const QDateTime day2 = Entry(second).dueAt;
    EXPECT_EQ(day2, Entry(third).dueAt);
    EXPECT_GT(day2, At("2027-01-05 09:29:00"));

    EXPECT_EQ(RunAt(day2).sent, 1);
    EXPECT_EQ(Entry(second).state, ScheduleState::Done) << "the earlier due goes first";
    EXPECT_EQ(Entry(third).state, ScheduleState::Waiting);
    EXPECT_EQ(RunAt(Entry(third).dueAt).sent, 1);
    EXPECT_EQ(Entry(third).state, ScheduleState::Done);
    EXPECT_LT(Entry(first).magCnt, Entry(second).magCnt);
    EXPECT_LT(Entry(second).magCnt, Entry(third).magCnt);
    const QHash<QString, int> copies = Copies();
    for (auto it = copies.begin(); it != copies.end(); ++it)
        EXPECT_EQ(it.value(), 3) << it.key().toStdString();
}

// A send that reaches the end of the sending hours moves its entry to the next start, by the
// local clock of a zone without and one with a change to summer time that night, and the rest
// goes then; an entry due outside the hours waits unrecorded for their start.
TEST_F(ScheduleTest, TheHoursMoveAnEntryOverMidnightToTheNextStart)
{
    struct Case {
        const char* zone;
        const char* localDue;
        const char* utcNextStart;
    };
    const Case cases[] = {
        {"Asia/Tokyo", "2027-03-13 20:58:30", "2027-03-13 23:00:00"},
        {"America/New_York", "2027-03-13 20:58:30", "2027-03-14 12:00:00"},
        {"America/New_York", "2027-11-06 20:58:30", "2027-11-07 13:00:00"},
    };
    const SendHours hours{true, 8 * 60, 21 * 60, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.localDue);
        const test::LocalZone zone(c.zone);
        test::SmtpTestServer hoursServer;
        for (int i = 0; i < 2; ++i)  // 5 members and more
            test::AddTestMember(magIdx, u"夜"_qs, u"n"_qs + QString::number(hoursServer.port()) + u'-' + QString::number(i)
                                                  + u"@example.jp");
        Server(hoursServer.port(), {2, 0, 0}, hours);
        ExecuteSql(u"delete from SendTimes"_qs);
        const int before = int(SelectInteger(u"select count(*) from MagUser where MagIdx = ?"_qs, magIdx));
        const int id = Schedule(u"夜の号"_qs, At(c.localDue));

        const ScheduleRunResult evening = RunAt(At(c.localDue));
        EXPECT_EQ(evening.postponed, 1) << Lines().toStdString();
        EXPECT_EQ(hoursServer.receivedCount(), 4) << "two at :58:30, two at :59:30";
        const ScheduleEntry paused = Entry(id);
        EXPECT_EQ(paused.state, ScheduleState::Waiting);
        EXPECT_EQ(paused.cause, ScheduleCause::Hours);
        EXPECT_EQ(paused.dueAt, UtcAt(c.utcNextStart)) << paused.dueAt.toString(Qt::ISODate).toStdString();
        EXPECT_TRUE(paused.recorded());
        EXPECT_EQ(ScheduleWakeTimes(At(c.localDue)), std::vector<QDateTime>{UtcAt(c.utcNextStart)});

        // Due outside the hours: nothing recorded until they begin.
        const int night = Schedule(u"深夜の号"_qs, At(c.localDue).addSecs(3 * 3600));
        EXPECT_EQ(RunAt(At(c.localDue).addSecs(3 * 3600)).postponed, 1);
        EXPECT_FALSE(Entry(night).recorded());
        EXPECT_EQ(Entry(night).dueAt, UtcAt(c.utcNextStart));

        const ScheduleRunResult morning = RunAt(UtcAt(c.utcNextStart));
        EXPECT_EQ(Entry(id).state, ScheduleState::Done) << Lines().toStdString();
        EXPECT_TRUE(Entry(night).recorded());
        const QHash<QString, int> copies = [&] {
            QHash<QString, int> counted;
            for (const test::ReceivedMail& m : hoursServer.received())
                for (const QString& to : m.to)
                    ++counted[to];
            return counted;
        }();
        EXPECT_EQ(copies.size(), before);
        EXPECT_EQ(morning.sent, 2) << Lines().toStdString();
    }
}

// A claim whose process is gone is taken over as a resume of the issue it recorded: the
// members it reached get nothing more. A claim whose process lives is left alone.
TEST_F(ScheduleTest, AClaimLeftByARunThatDiedIsResumedWithoutASecondCopy)
{
    const int id = Schedule(u"途中の号"_qs, At("2027-01-04 09:00:00"));
    // What a run killed after its first member leaves: the issue recorded, one row accepted.
    IssueToRecord issue;
    issue.magIdx = magIdx;
    issue.target = BuildTargetClause(ConditionInputs{}, magIdx, DefaultFieldNames());
    issue.count = 3;
    issue.subject = u"途中の号"_qs;
    issue.body = u"本文"_qs;
    const int magCnt = RecordIssue(issue);
    ExecuteSql(u"update MagHist set SendComplete = 2 where MagUser = (select min(MagUser) from MagHist)"_qs);
    ExecuteSql(u"update ScheduledSend set State = 1, MagCnt = "_qs + QString::number(magCnt));
    EXPECT_EQ(ScheduleStateText(Entry(id)), u"送信中"_qs);

    {
        // Its process still runs: the byte is taken.
        const ByteLock alive(ScheduleLockPath(), id);
        ASSERT_TRUE(alive.held());
        EXPECT_FALSE(ClaimAbandoned(id));
        const ScheduleRunResult run = RunAt(At("2027-01-04 09:05:00"));
        EXPECT_EQ(run.taken, 1);
        EXPECT_EQ(server.receivedCount(), 0);
        EXPECT_TRUE(ScheduleWakeTimes(At("2027-01-04 09:05:00")).empty());
    }
    EXPECT_TRUE(ClaimAbandoned(id));
    EXPECT_EQ(ScheduleWakeTimes(At("2027-01-04 09:05:00")).size(), 1u) << "a dead claim wakes a run soon";
    const ScheduleRunResult takeover = RunAt(At("2027-01-04 09:06:00"));
    EXPECT_EQ(takeover.sent, 1) << Lines().toStdString();
    EXPECT_EQ(server.receivedCount(), 2) << "only the two members it never reached";
    EXPECT_FALSE(Copies().contains(u"m1@example.jp"_qs));
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 1) << "no second issue";
    EXPECT_EQ(Entry(id).state, ScheduleState::Done);
}

// A restore holds every entry it brings back that has not gone out, and an entry that went
// out, before the backup or after it, is never sent again. Held entries wake no timer.
TEST_F(ScheduleTest, ARestoreHoldsItsEntriesAndNeverSendsWhatWentOut)
{
    const int before = Schedule(u"前の号"_qs, At("2027-01-04 09:00:00"));
    const int after = Schedule(u"後の号"_qs, At("2027-01-04 10:00:00"));
    const int later = Schedule(u"次の号"_qs, At("2027-01-04 11:00:00"));
    ASSERT_EQ(RunAt(At("2027-01-04 09:00:00")).sent, 1);
    QTemporaryDir dir;
    const QString backup = dir.filePath(u"store.bak"_qs);
    WriteBackup(backup);
    ASSERT_EQ(RunAt(At("2027-01-04 10:00:00")).sent, 1);
    EXPECT_EQ(server.receivedCount(), 6);

    const RestoreOutcome restored = RestoreBackup(backup);
    EXPECT_EQ(restored.heldSchedules, 1) << "only the entry that never went";
    EXPECT_EQ(Entry(before).state, ScheduleState::Done);
    EXPECT_EQ(Entry(after).state, ScheduleState::Done) << "it went out after the backup: the store remembers";
    EXPECT_EQ(Entry(later).state, ScheduleState::HeldRestored);
    EXPECT_EQ(ScheduleStateText(Entry(later)), u"復元のため保留"_qs);
    EXPECT_TRUE(ScheduleWakeTimes(At("2027-01-04 10:30:00")).empty());

    EXPECT_EQ(RunAt(At("2027-01-04 11:00:00")).sent, 0);
    EXPECT_EQ(server.receivedCount(), 6) << "nothing sent again, nothing held sent";
    EXPECT_EQ(ConfirmRestoredEntry(later, At("2027-01-04 11:00:30"), 60), ScheduleState::Waiting);
    EXPECT_EQ(RunAt(At("2027-01-04 11:01:00")).sent, 1);
    EXPECT_EQ(server.receivedCount(), 9);
    const QHash<QString, int> copies = Copies();
    for (auto it = copies.begin(); it != copies.end(); ++it)
        EXPECT_EQ(it.value(), 3) << it.key().toStdString();
}

// What the publisher may change: a waiting or held entry's time (not into the past), a
// scheduled issue not yet recorded, and cancelling; never an entry being sent or one sent.
TEST_F(ScheduleTest, ThePublisherChangesOnlyWhatHasNotGoneOut)
{
    const QDateTime now = At("2027-01-04 08:00:00");
    const int waiting = Schedule(u"待ち"_qs, At("2027-01-04 09:00:00"));
    const int sent = Schedule(u"済み"_qs, At("2027-01-04 07:30:00"));
    ASSERT_EQ(SendNowAt(sent, now).sent, 1);
    const int continued = ContinueLater(magIdx, Entry(sent).magCnt, At("2027-01-05 09:00:00"), ScheduleCause::Caps, {}, now);
    EXPECT_EQ(Entry(continued).kind, ScheduleKind::Continuation);
    EXPECT_EQ(Entry(continued).issue.subject, u"済み"_qs) << "a continuation carries its issue's title";
    EXPECT_EQ(ScheduleMembersNow(Entry(continued)), 0) << "everyone got it: nobody to resume for";

    EXPECT_THROW(MoveScheduleEntry(waiting, At("2027-01-04 07:59:00"), now), Error) << "a time in the past";
    MoveScheduleEntry(waiting, At("2027-01-04 08:00:00"), now.addSecs(30));  // this minute is not the past
    MoveScheduleEntry(waiting, At("2027-01-04 12:00:00"), now);
    EXPECT_EQ(Entry(waiting).dueAt, At("2027-01-04 12:00:00").toUTC());
    ScheduledIssue edited = Issue(u"直した件名"_qs);
    EditScheduledIssue(waiting, edited);
    EXPECT_EQ(Entry(waiting).issue.subject, u"直した件名"_qs);
    EXPECT_THROW(EditScheduledIssue(continued, edited), Error) << "a recorded issue keeps its text";
    EXPECT_THROW(MoveScheduleEntry(sent, At("2027-01-05 09:00:00"), now), Error) << "a sent entry";
    EXPECT_THROW(CancelScheduleEntry(sent), Error) << "a sent entry";
    {
        const ByteLock running(ScheduleLockPath(), waiting);
        EXPECT_THROW(CancelScheduleEntry(waiting), Error) << "an entry being sent";
        EXPECT_THROW(MoveScheduleEntry(waiting, At("2027-01-05 09:00:00"), now), Error) << "an entry being sent";
    }
    EXPECT_EQ(FinishEntriesOf(Entry(sent).magCnt), 1) << "the continuation had nothing left";
    EXPECT_EQ(Entry(continued).state, ScheduleState::Done);
    CancelScheduleEntry(waiting);
    EXPECT_FALSE(ReadScheduleEntry(waiting).has_value());
    EXPECT_THROW(CancelScheduleEntry(waiting), Error);
}

}  // namespace
