// The list of scheduled sends as the open desktop program runs it, without a window: what
// is due goes on a thread of its own and the list says so, an entry the publisher sends now
// goes after the run that goes, and the closing program's stop puts an entry being sent
// back into the list for its rest.

#include "mainwindow/Magazines.h"
#include "sending/ScheduleRuns.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

class ScheduleRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MagazineRecord record = test::TestMagazine(u"週刊"_qs, u"読者各位"_qs);
        record.useUserName = true;
        magIdx = test::AddTestMagazine(record);
        test::AddTestMembers(magIdx, kMembers);
        ServerSettings s;
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        SaveServerSettings(s, rows);
    }

    int Entry(const QString& subject, const QDateTime& at)
    {
        ScheduledIssue issue;
        issue.magIdx = magIdx;
        issue.subject = subject;
        issue.body = u"[member name] 様\r\n発行者 owner@example.jp\r\n"_qs;
        issue.individual = true;
        return ScheduleIssue(issue, at, at.addSecs(-60));
    }

    static QDateTime ThisMinute()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return now.addSecs(-now.time().second()).addMSecs(-now.time().msec());
    }

    static ScheduleState StateOf(int id) { return ReadScheduleEntry(id).value_or(ScheduleEntry{}).state; }

    // Runs events until the condition holds or the time is up.
    static bool Until(const std::function<bool()>& done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    static constexpr int kMembers = 20;
    test::TempStore store;
    test::SmtpTestServer server{{.costMs = 20}};
    int magIdx = 0;
};

TEST_F(ScheduleRunsTest, WhatIsDueGoesAndWhatThePublisherSendsNowGoesAfter)
{
    const int due = Entry(u"今の号"_qs, ThisMinute());
    const int later = Entry(u"明日の号"_qs, ThisMinute().addDays(1));
    ScheduleRuns runs;
    QStringList lines;
    int changed = 0;
    QObject::connect(&runs, &ScheduleRuns::line, [&](const QString& text) { lines << text; });
    QObject::connect(&runs, &ScheduleRuns::changed, [&] { ++changed; });
    runs.watch();
    EXPECT_TRUE(runs.running()) << "something was due: a run began at once";
    runs.sendNow(later);  // waits for the run that goes
    ASSERT_TRUE(Until([&] { return StateOf(due) == ScheduleState::Done && StateOf(later) == ScheduleState::Done; }));
    ASSERT_TRUE(Until([&] { return !runs.running(); }));
    EXPECT_EQ(server.receivedCount(), 2 * kMembers);
    EXPECT_EQ(lines.filter(u"送信完了"_qs).size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_GT(changed, 0);
    EXPECT_EQ(runs.waitingWhileClosed(), 0) << "nothing waits";
}

// The closing program stops the run between messages: what went is recorded, the entry
// goes back to the list to send its rest, and no run starts afterwards.
TEST_F(ScheduleRunsTest, TheClosingProgramPutsTheEntryBackForItsRest)
{
    const int due = Entry(u"途中の号"_qs, ThisMinute());
    ScheduleRuns runs;
    runs.watch();
    ASSERT_TRUE(Until([&] { return server.receivedCount() >= 3; }));
    runs.stopAll();
    EXPECT_FALSE(runs.running());
    const ScheduleEntry entry = ReadScheduleEntry(due).value_or(ScheduleEntry{});
    EXPECT_EQ(entry.state, ScheduleState::Waiting);
    EXPECT_EQ(entry.cause, ScheduleCause::Interrupted);
    EXPECT_TRUE(entry.recorded());
    EXPECT_LT(server.receivedCount(), kMembers);
    EXPECT_EQ(runs.waitingWhileClosed(), 1) << "no user systemd here: it waits for the program";
    runs.check();
    EXPECT_FALSE(runs.running()) << "nothing starts once closed";
}

}  // namespace
