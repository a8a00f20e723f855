// A send killed at any moment and finished with send --resume: nobody gets a second copy
// unless the unknown are included, and then everybody has one; and the kill leaves unknown
// only the messages that were out at that moment, at most one per connection (in group
// sending, that message's recipients), never a whole batch. The command line against a
// real SMTP server on loopback that takes a little time over each message, killed with
// SIGKILL between messages, or by strace at a chosen write of the store's log (inside a
// commit) or of the send's journal (between noting a message and sending it, or between
// its answer and noting it), as a power cut or the system ending the program would.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/IssueRecord.h"
#include "sending/SendJournal.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace yorukana;
using namespace yorukana::test;

namespace {

constexpr int kMembers = 400;

class SendResumeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
        OpenStore(StoreFilePath());
        test::AddTestMembers(test::AddTestMagazine(test::TestMagazine(u"週刊"_qs, u"読者各位"_qs)), kMembers);
    }
    void TearDown() override { CloseStore(); }

    // The addresses listed in one state, from the command line's own list.
    static QSet<QString> Listed(int magCnt, const QString& state)
    {
        const CliResult r = RunCli({u"history"_qs, u"recipients"_qs, u"--magazine"_qs, u"1"_qs, u"--issue"_qs,
                                    QString::number(magCnt), u"--state"_qs, state});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QSet<QString> addresses;
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < lines.size(); ++i)
            addresses.insert(lines[i].section(u'\t', 2, 2).trimmed());
        return addresses;
    }

    static QHash<QString, int> Copies(const SmtpTestServer& server)
    {
        QHash<QString, int> copies;
        for (const ReceivedMail& m : server.received())
            for (const QString& to : m.to)
                ++copies[to];
        return copies;
    }

    struct Mode {
        const char* name;
        bool individual;
        QString body;
        int messages;     // a whole run
        int costMs;       // the server's time over each message
        int connections;  // "同時接続数"
        int perMessage;   // recipients of one message
    };

    // Where the kill lands.
    enum class Kill {
        AfterMessages,  // SIGKILL once the server kept this many messages (0: once a transaction began)
        InCommit,       // at this write of the store's log (the WAL), inside the commit it belongs to
        InJournal,      // at this write of the send's journal
    };
    struct Point {
        Kill kill;
        int at;
    };

    static QString KillText(const Point& p)
    {
        switch (p.kill) {
        case Kill::AfterMessages: return u"killed after "_qs + QString::number(p.at) + u" messages";
        case Kill::InCommit: return u"killed at the store's log write "_qs + QString::number(p.at);
        case Kill::InJournal: return u"killed at the journal's write "_qs + QString::number(p.at);
        }
        return {};
    }

    static int RecordToAll(const QString& body)
    {
        IssueToRecord issue;
        issue.magIdx = 1;
        issue.target = BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = u"今月の号"_qs;
        issue.body = body;
        return RecordIssue(issue);
    }

    // The resume of a recorded issue, killed at the point: by strace for a chosen write (the
    // file must exist for strace to watch it), else directly once the server is there.
    static void SendAndKill(int magCnt, const Point& point, const SmtpTestServer& server)
    {
        QStringList arguments{u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--yes"_qs};
        QProcess send;
        if (point.kill != Kill::AfterMessages) {
            const bool commit = point.kill == Kill::InCommit;
            const QString watched = commit ? StoreFilePath() + u"-wal" : SendJournalPath(magCnt);
            const QString call = commit ? u"pwrite64"_qs : u"write"_qs;
            QFile touched(watched);
            ASSERT_TRUE(touched.open(QIODevice::Append)) << watched.toStdString();
            touched.close();
            // The sanitizers' leak check cannot run under a tracer, and the process never
            // gets that far.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"ASAN_OPTIONS"_qs, environment.value(u"ASAN_OPTIONS"_qs) + u":detect_leaks=0");
            send.setProcessEnvironment(environment);
            arguments = QStringList{u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-P"_qs, watched, u"-e"_qs,
                                    u"trace="_qs + call, u"-e"_qs,
                                    u"inject="_qs + call + u":signal=KILL:when=" + QString::number(point.at),
                                    QStringLiteral(YORUKANA_CLI_PATH)}
                        + arguments;
            ASSERT_TRUE(QFileInfo::exists(u"/usr/bin/strace"_qs)) << "strace is missing (scripts/packages.txt)";
            send.start(u"/usr/bin/strace"_qs, arguments);
            ASSERT_TRUE(send.waitForStarted());
            ASSERT_TRUE(send.waitForFinished(120000));
            // strace ends the way its program ended: killed.
            EXPECT_TRUE(send.exitStatus() == QProcess::CrashExit || send.exitCode() == 128 + SIGKILL)
                << "the send ended before the kill point: " << send.readAllStandardError().toStdString();
            return;
        }
        send.start(QStringLiteral(YORUKANA_CLI_PATH), arguments);
        ASSERT_TRUE(send.waitForStarted());
        const auto reached = [&] {
            return point.at == 0 ? server.commands().contains(u"MAIL"_qs) : server.receivedCount() >= point.at;
        };
        while (!reached() && send.state() == QProcess::Running)
            QThread::msleep(1);
        const bool running = send.state() == QProcess::Running;
        send.kill();  // SIGKILL: nothing of the program runs after it
        send.waitForFinished();
        EXPECT_TRUE(running) << "the send ended before the kill point";
    }

    // Kills a send after none, a few and about half of its messages, inside a commit of the
    // store and at a write of its journal, each point once, then resumes it, first without
    // and then with the unknown.
    void KillAndResume(const Mode& mode)
    {
        // A failure prints the seed; YORUKANA_KILL_SEED runs the same kill points again.
        const QByteArray given = qgetenv("YORUKANA_KILL_SEED");
        const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
        SCOPED_TRACE("YORUKANA_KILL_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) { return low + int(random() % unsigned(high - low + 1)); };
        ExecuteSql(u"update Magzine set UseUserName = "_qs + (mode.individual ? u"1" : u"0"));
        // The resume's store log holds some 25 writes of 400 members (the batches' commits and
        // the caps' counts), its journal about two a message. strace counts each thread's
        // writes apart, and each connection's thread notes its own messages.
        const Point points[] = {
            {Kill::AfterMessages, 0},
            {Kill::AfterMessages, pick(1, 5)},
            {Kill::AfterMessages, mode.messages / 2 + pick(-2, 2)},
            {Kill::InCommit, pick(1, 16)},
            {Kill::InJournal, pick(2, std::max(3, mode.messages / mode.connections))},
        };
        // At most the messages out at once: one per connection.
        const int inFlight = mode.connections * mode.perMessage;
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(mode.name) + ", " + KillText(point).toStdString());
            SmtpTestServer server({.costMs = mode.costMs});
            ServerSettings s;
            const ServerSettingsRows rows = LoadServerSettings(s);
            s.smtpServer = u"127.0.0.1"_qs;
            s.smtpPort = server.port();
            s.connections = mode.connections;
            SaveServerSettings(s, rows);
            const int magCnt = RecordToAll(mode.body);

            SendAndKill(magCnt, point, server);
            if (HasFailure())
                return;

            // The list reads what the killed send left handed over as unknown at once.
            const QSet<QString> unknownAtOnce = Listed(magCnt, u"unknown"_qs);
            const CliResult resumed = RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--yes"_qs});
            EXPECT_TRUE(resumed.exitCode == 0 || resumed.exitCode == 3) << resumed.err.toStdString();
            QHash<QString, int> copies = Copies(server);
            const QSet<QString> unknown = Listed(magCnt, u"unknown"_qs);
            const QSet<QString> refused = Listed(magCnt, u"refused"_qs);
            EXPECT_LE(unknown.size(), inFlight) << "unknown beyond the messages that were out";
            EXPECT_EQ(unknownAtOnce, unknown);
            for (int i = 1; i <= kMembers; ++i) {
                const QString address = u"m" + QString::number(i) + u"@example.jp";
                const int n = copies.value(address);
                EXPECT_LE(n, 1) << address.toStdString() << " got " << n << " copies";
                if (n == 0) {
                    EXPECT_TRUE(unknown.contains(address) || refused.contains(address))
                        << address.toStdString() << " has no copy and is listed neither unknown nor refused";
                }
            }
            EXPECT_TRUE(Listed(magCnt, u"untried"_qs).isEmpty());

            const CliResult all =
                RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--include-unknown"_qs, u"--yes"_qs});
            EXPECT_TRUE(all.exitCode == 0 || all.exitCode == 3) << all.err.toStdString();
            copies = Copies(server);
            for (int i = 1; i <= kMembers; ++i) {
                const QString address = u"m" + QString::number(i) + u"@example.jp";
                EXPECT_GE(copies.value(address), 1) << address.toStdString();
            }
            EXPECT_TRUE(Listed(magCnt, u"unknown"_qs).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(SendJournalPath(magCnt))) << "the journal outlived its send";
            if (HasFailure())
                return;  // one broken kill point says enough; the seed repeats it
        }
    }

};

TEST_F(SendResumeCliTest, PersonalSendKilledAndResumed)
{
    KillAndResume({"personal", false, u"[member name]様\r\n今月のお知らせです。\r\n"_qs, kMembers, 1, 1, 1});
}

TEST_F(SendResumeCliTest, IndividualSendKilledAndResumed)
{
    KillAndResume({"individual", true, u"今月のお知らせです。\r\n"_qs, kMembers, 1, 1, 1});
}

TEST_F(SendResumeCliTest, GroupSendKilledAndResumed)
{
    KillAndResume({"group", false, u"今月のお知らせです。\r\n"_qs, (kMembers + 50) / 51, 40, 1, 51});
}

TEST_F(SendResumeCliTest, PersonalSendOverFourConnectionsKilledAndResumed)
{
    KillAndResume({"personal over 4 connections", false, u"[member name]様\r\n今月のお知らせです。\r\n"_qs, kMembers, 2, 4, 1});
}

}  // namespace
