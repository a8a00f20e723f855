// The list of scheduled sends from the command line, as the timer runs it: two `schedule
// run`s started together send each entry once, a run killed mid-send is taken over by the
// next as a resume with no second copy, a late entry is held and sent only when the
// publisher says, `send --at` refuses what is no time to send at and asks as a send does,
// a restore holds what it brings back, and the timer's units pass systemd's own check (and
// run on a user systemd where the machine has one).

#include "mainwindow/Magazines.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/RecipientOutcomes.h"
#include "sending/Schedule.h"
#include "sending/ScheduleTimer.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

class ScheduleCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        for (const QString& file : QDir(ScheduleUnitFolder()).entryList(QDir::Files))
            QFile::remove(ScheduleUnitFolder() + file);
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        MagazineRecord record = TestMagazine(u"週刊"_qs, u"読者各位"_qs);
        record.useUserName = true;
        magIdx = AddTestMagazine(record);
        body = dir.filePath(u"body.txt"_qs);
        QFile file(body);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ToCp932(u"[member name] 様\r\n発行者 owner@example.jp\r\n"_qs));
    }
    void TearDown() override { CloseStore(); }

    void UseServer(int port)
    {
        ServerSettings s;
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        SaveServerSettings(s, rows);
    }

    // An entry due at this minute (or `minutesAgo` before), as `send --at` makes it.
    int DueEntry(const QString& subject, int minutesAgo = 0)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime minute = now.addSecs(-now.time().second() - 60 * minutesAgo).addMSecs(-now.time().msec());
        ScheduledIssue issue;
        issue.magIdx = magIdx;
        issue.subject = subject;
        issue.body = u"[member name] 様\r\n発行者 owner@example.jp\r\n"_qs;
        issue.individual = true;
        return ScheduleIssue(issue, minute, minute.addSecs(-60));
    }

    static QHash<QString, int> Copies(const SmtpTestServer& server)
    {
        QHash<QString, int> copies;
        for (const ReceivedMail& m : server.received())
            for (const QString& to : m.to)
                ++copies[to];
        return copies;
    }

    static ScheduleState StateOf(int id)
    {
        const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
        return entry ? entry->state : ScheduleState::HeldFailed;
    }

    QTemporaryDir dir;
    QString body;
    int magIdx = 0;
};

// Two runs started together (the timer and the open window, or two timers of one moment)
// race for every entry: each entry goes once, to each member once.
TEST_F(ScheduleCliTest, TwoRacingRunsSendEachEntryOnce)
{
    constexpr int kMembers = 30;
    constexpr int kEntries = 4;
    AddTestMembers(magIdx, kMembers);
    SmtpTestServer server({.costMs = 5});
    UseServer(server.port());
    QList<int> ids;
    for (int i = 0; i < kEntries; ++i)
        ids << DueEntry(u"号 "_qs + QString::number(i + 1));

    QProcess runs[2];
    for (QProcess& run : runs)
        run.start(QStringLiteral(YORUKANA_CLI_PATH), {u"schedule"_qs, u"run"_qs});
    QString said;
    for (QProcess& run : runs) {
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        said += QString::fromUtf8(run.readAllStandardOutput());
    }
    const QHash<QString, int> copies = Copies(server);
    EXPECT_EQ(copies.size(), kMembers);
    for (auto it = copies.begin(); it != copies.end(); ++it)
        EXPECT_EQ(it.value(), kEntries) << it.key().toStdString() << " got one entry twice or missed one\n"
                                        << said.toStdString();
    for (const int id : ids) {
        EXPECT_EQ(StateOf(id), ScheduleState::Done) << id;
        EXPECT_EQ(said.count(u"予約 "_qs + QString::number(id) + u"「号 " + QString::number(id) + u"」: 発行番号"), 1)
            << said.toStdString();
    }
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), kEntries) << "each entry recorded once";
}

// A run killed while it sends leaves its claim; the next run takes it over as a resume of
// the issue it recorded: nobody gets a second copy, and those without one are the messages
// that were out (unknown), not forgotten.
TEST_F(ScheduleCliTest, ARunKilledMidSendIsTakenOverAsAResume)
{
    constexpr int kMembers = 120;
    AddTestMembers(magIdx, kMembers);
    SmtpTestServer server({.costMs = 15});
    UseServer(server.port());
    const int id = DueEntry(u"途中で止まる号"_qs);

    QProcess run;
    run.start(QStringLiteral(YORUKANA_CLI_PATH), {u"schedule"_qs, u"run"_qs});
    ASSERT_TRUE(run.waitForStarted());
    while (server.receivedCount() < 10 && run.state() == QProcess::Running)
        QThread::msleep(1);
    const bool running = run.state() == QProcess::Running;
    run.kill();  // SIGKILL: nothing of the program runs after it
    run.waitForFinished();
    ASSERT_TRUE(running) << "the run ended before the kill";
    EXPECT_EQ(StateOf(id), ScheduleState::Running) << "the claim stays with the store";
    const CliResult listed = RunCli({u"schedule"_qs, u"list"_qs});
    EXPECT_TRUE(listed.out.contains(u"\t送信中\t"_qs)) << listed.out.toStdString();

    const CliResult takeover = RunCli({u"schedule"_qs, u"run"_qs});
    EXPECT_TRUE(takeover.exitCode == 0 || takeover.exitCode == 3) << takeover.err.toStdString();
    EXPECT_TRUE(takeover.out.contains(u"予約 "_qs + QString::number(id))) << takeover.out.toStdString();
    EXPECT_EQ(StateOf(id), ScheduleState::Done);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 1) << "taken over as a resume, never a new send";
    const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
    ASSERT_TRUE(entry);
    const RecipientCounts counts = CountRecipients(magIdx, entry->magCnt);
    const QHash<QString, int> copies = Copies(server);
    int without = 0;
    for (int i = 1; i <= kMembers; ++i) {
        const int n = copies.value(u"m"_qs + QString::number(i) + u"@example.jp");
        EXPECT_LE(n, 1) << "m" << i << " got " << n << " copies";
        without += n == 0 ? 1 : 0;
    }
    EXPECT_EQ(counts.untried, 0);
    EXPECT_EQ(counts.unknown, without) << "a member without a copy is one whose message was out";
    EXPECT_LE(without, 1) << "one connection: at most its one message was out";
}

// Found hours after its time (the computer was off), the entry waits, and says so in the
// run and the list, until the publisher sends it.
TEST_F(ScheduleCliTest, ALateEntryIsHeldUntilThePublisherSendsIt)
{
    AddTestMembers(magIdx, 3);
    SmtpTestServer server;
    UseServer(server.port());
    const int id = DueEntry(u"遅れた号"_qs, 120);

    const CliResult run = RunCli({u"schedule"_qs, u"run"_qs});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"送信せずに保留しました (予定時刻を過ぎています)。"_qs)) << run.out.toStdString();
    EXPECT_EQ(server.receivedCount(), 0);
    const CliResult listed = RunCli({u"schedule"_qs, u"list"_qs, u"--format"_qs, u"csv"_qs});
    EXPECT_TRUE(listed.out.contains(u",遅れた号,予約,予定時刻を過ぎています,3,\r\n"_qs)) << listed.out.toStdString();
    EXPECT_EQ(RunCli({u"schedule"_qs, u"run"_qs}).out, u"送信する予約はありません。\n"_qs);

    const CliResult no = RunCli({u"schedule"_qs, u"send"_qs, QString::number(id)}, "n\n");
    EXPECT_EQ(no.exitCode, 1);
    EXPECT_EQ(server.receivedCount(), 0);
    const CliResult yes = RunCli({u"schedule"_qs, u"send"_qs, QString::number(id), u"--yes"_qs});
    EXPECT_EQ(yes.exitCode, 0) << yes.err.toStdString();
    EXPECT_EQ(server.receivedCount(), 3);
    EXPECT_EQ(StateOf(id), ScheduleState::Done);
}

// `send --at` takes a time to come, asks what a send asks (and that the condition is
// evaluated then), and records nothing before it goes.
TEST_F(ScheduleCliTest, SendAtTakesATimeToComeAndAsksAsASendDoes)
{
    AddTestMembers(magIdx, 4);
    UseServer(25);  // checked as for a send; nothing connects before the time
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    const QString at = tomorrow.toString(u"yyyy-MM-dd HH:mm"_qs);
    const QStringList send = {u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"明日の号"_qs, u"--body-file"_qs, body};
    struct Case {
        QStringList extra;
        QByteArray input;
        int exitCode;
        QString said;  // on standard error
        const char* fault;
    } const cases[] = {
        {{u"--at"_qs, QDateTime::currentDateTime().addSecs(-3600).toString(u"yyyy-MM-dd HH:mm"_qs), u"--yes"_qs}, {}, 1,
         u"予約の日時が過ぎています"_qs, "a time past is refused"},
        {{u"--at"_qs, u"2027/01/05 9時"_qs, u"--yes"_qs}, {}, 2, u"--at には日時を"_qs, "no time of the form is wrong usage"},
        {{u"--at"_qs, u"2027-02-30 09:00"_qs, u"--yes"_qs}, {}, 2, u"--at には日時を"_qs, "no such day"},
        {{u"--at"_qs, at, u"--dry-run"_qs, dir.filePath(u"out"_qs)}, {}, 2, u"--dry-run"_qs, "a dry run goes now or never"},
        {{u"--at"_qs, at}, "n\n", 1, u"何も"_qs, "answering no schedules nothing"},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(send + c.extra, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.fault << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << c.fault << ": " << r.err.toStdString();
        EXPECT_TRUE(ReadScheduleEntries().empty()) << c.fault;
    }
    const CliResult asked = RunCli(send + QStringList{u"--at"_qs, at}, "y\n");
    EXPECT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(u"予約: "_qs + at + u" に送信します。条件は送信するときに評価します。いまの対象者は 4 人です。"))
        << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(u"上記の条件でメールを送信します。よろしいですか？"_qs));
    EXPECT_TRUE(asked.out.contains(u"予約 1: "_qs + at + u" に送信します"));
    EXPECT_TRUE(asked.err.contains(u"loginctl enable-linger"_qs)) << "no user systemd here: how to have one\n"
                                                                   << asked.err.toStdString();
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    const std::vector<ScheduleEntry> entries = ReadScheduleEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dueAt, QDateTime(tomorrow.date(), QTime(tomorrow.time().hour(), tomorrow.time().minute())).toUTC());
    EXPECT_TRUE(entries[0].issue.individual) << "the magazine's way of sending of the moment it was confirmed";
}

// A restore from the command line says which entries it held; the list shows them held, and
// the publisher puts one back at its time.
TEST_F(ScheduleCliTest, ARestoreHoldsTheEntriesItBringsBack)
{
    AddTestMembers(magIdx, 2);
    UseServer(25);
    const QString at = QDateTime::currentDateTime().addDays(2).toString(u"yyyy-MM-dd HH:mm"_qs);
    ASSERT_EQ(RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"先の号"_qs, u"--body-file"_qs, body,
                      u"--at"_qs, at, u"--yes"_qs})
                  .exitCode,
              0);
    const QString backup = dir.filePath(u"store.bak"_qs);
    ASSERT_EQ(RunCli({u"backup"_qs, backup}).exitCode, 0);
    const CliResult restored = RunCli({u"restore"_qs, backup, u"--yes"_qs});
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains(u"復元した予約配信 1 件を「復元のため保留」にしました。"_qs)) << restored.out.toStdString();
    EXPECT_TRUE(RunCli({u"schedule"_qs, u"list"_qs}).out.contains(u"\t復元のため保留\t"_qs));
    EXPECT_FALSE(QFileInfo::exists(ScheduleUnitFolder() + ScheduleUnitName() + u".timer"))
        << "a held entry wakes no timer";
    const CliResult confirmed = RunCli({u"schedule"_qs, u"confirm"_qs, u"1"_qs});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
    EXPECT_TRUE(confirmed.out.contains(u" は "_qs + at + u" に送信します。")) << confirmed.out.toStdString();
    EXPECT_TRUE(RunCli({u"schedule"_qs, u"list"_qs}).out.contains(u"\t予約中\t"_qs));
    EXPECT_TRUE(QFileInfo::exists(ScheduleUnitFolder() + ScheduleUnitName() + u".timer"));
}

// The units written for the list are what systemd takes: its own checker accepts them, and
// where the machine has a user systemd, it runs the service, which sends the due entry.
TEST_F(ScheduleCliTest, TheTimerUnitsAreWhatSystemdTakes)
{
    AddTestMembers(magIdx, 2);
    SmtpTestServer server;
    UseServer(server.port());
    const QString at = QDateTime::currentDateTime().addDays(1).toString(u"yyyy-MM-dd HH:mm"_qs);
    ASSERT_EQ(RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"明日の号"_qs, u"--body-file"_qs, body,
                      u"--at"_qs, at, u"--yes"_qs})
                  .exitCode,
              0);
    const QString timer = ScheduleUnitFolder() + ScheduleUnitName() + u".timer";
    const QString service = ScheduleUnitFolder() + ScheduleUnitName() + u".service";
    ASSERT_TRUE(QFileInfo::exists(timer) && QFileInfo::exists(service));

    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_qs);
    ASSERT_FALSE(analyze.isEmpty()) << "systemd-analyze is missing (scripts/packages.txt)";
    QProcess verify;
    verify.start(analyze, {u"--user"_qs, u"verify"_qs, timer, service});
    ASSERT_TRUE(verify.waitForFinished(60000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    EXPECT_EQ(verify.readAllStandardError(), QByteArray()) << "systemd finds nothing to say of them";

    // A user systemd of the machine's own, when there is one: the units linked in, the
    // service started as the timer would start it, and unlinked again.
    const QString runtime = u"/run/user/"_qs + QString::number(::getuid());
    if (!QFileInfo::exists(runtime + u"/systemd/private"))
        GTEST_SKIP() << "no user systemd runs on this machine; the units were checked with systemd-analyze";
    ExecuteSql(u"update ScheduledSend set DueAt = '"_qs + ScheduleTimeText(QDateTime::currentDateTimeUtc().addSecs(-30))
               + u"'");
    const auto systemctl = [&](const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        p.setProcessEnvironment(environment);
        p.start(u"systemctl"_qs, QStringList{u"--user"_qs} + arguments);
        p.waitForFinished(120000);
        return p.exitCode();
    };
    EXPECT_EQ(systemctl({u"link"_qs, service, timer}), 0);
    EXPECT_EQ(systemctl({u"start"_qs, ScheduleUnitName() + u".service"}), 0) << "a oneshot service: start waits";
    systemctl({u"disable"_qs, ScheduleUnitName() + u".timer", ScheduleUnitName() + u".service"});
    systemctl({u"daemon-reload"_qs});
    EXPECT_EQ(server.receivedCount(), 2) << "the service ran schedule run, which sent the due entry";
}

}  // namespace
