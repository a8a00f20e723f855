// A send killed at any moment and finished with send --resume: nobody gets a second copy
// unless the unknown are included, and then everybody has one. The command line against a
// real SMTP server on loopback that takes a little time over each message, so the kill
// lands between messages as a power cut would.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

using namespace yorukana;
using namespace yorukana::test;

namespace {

constexpr int kMembers = 1000;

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

    QString BodyFile(const QString& text)
    {
        const QString path = dir_.filePath(u"body.txt"_qs);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(ToCp932(text));
        return path;
    }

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
        int messages;  // a whole run
        int costMs;    // the server's time over each message
    };

    // Kills a send after 0, a few, about half and all but one of its messages, then
    // resumes it, first without and then with the unknown.
    void KillAndResume(const Mode& mode)
    {
        // A failure prints the seed; YORUKANA_KILL_SEED runs the same kill points again.
        const QByteArray given = qgetenv("YORUKANA_KILL_SEED");
        const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
        SCOPED_TRACE("YORUKANA_KILL_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        int magCnt = 0;
        const int pick = int(random() % 5);
        const int points[] = {0, 1 + pick, mode.messages / 2 + pick - 2, mode.messages - 1};
        ExecuteSql(u"update Magzine set UseUserName = "_qs + (mode.individual ? u"1" : u"0"));
        const QString body = BodyFile(mode.body);
        for (const int point : points) {
            SCOPED_TRACE(std::string(mode.name) + ", killed after " + std::to_string(point) + " messages");
            SmtpTestServer server({.costMs = mode.costMs});
            ServerSettings s;
            s.smtpServer = u"127.0.0.1"_qs;
            s.smtpPort = server.port();
            SaveServerSettings(s, {magCnt > 0, magCnt > 0});
            ++magCnt;

            QProcess send;
            send.start(QStringLiteral(YORUKANA_CLI_PATH),
                       {u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"今月の号"_qs, u"--body-file"_qs, body,
                        u"--yes"_qs});
            ASSERT_TRUE(send.waitForStarted());
            // Point 0: once the first transaction began, before any message arrived.
            const auto reached = [&] {
                return point == 0 ? server.commands().contains(u"MAIL"_qs) : server.receivedCount() >= point;
            };
            while (!reached() && send.state() == QProcess::Running)
                QThread::msleep(1);
            const bool running = send.state() == QProcess::Running;
            send.kill();  // SIGKILL: nothing of the program runs after it
            send.waitForFinished();
            EXPECT_TRUE(running) << "the send ended before the kill point";

            // The list reads what the killed send left handed over as unknown at once.
            const QSet<QString> unknownAtOnce = Listed(magCnt, u"unknown"_qs);
            const CliResult resumed = RunCli({u"send"_qs, u"--resume"_qs, QString::number(magCnt), u"--yes"_qs});
            EXPECT_TRUE(resumed.exitCode == 0 || resumed.exitCode == 3) << resumed.err.toStdString();
            QHash<QString, int> copies = Copies(server);
            const QSet<QString> unknown = Listed(magCnt, u"unknown"_qs);
            const QSet<QString> refused = Listed(magCnt, u"refused"_qs);
            EXPECT_LE(unknown.size(), 200) << "at most one batch is unknown";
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
            if (HasFailure())
                return;  // one broken kill point says enough; the seed repeats it
        }
    }

    QTemporaryDir dir_;
};

TEST_F(SendResumeCliTest, PersonalSendKilledAndResumed)
{
    KillAndResume({"personal", false, u"[member name]様\r\n今月のお知らせです。\r\n"_qs, kMembers, 1});
}

TEST_F(SendResumeCliTest, IndividualSendKilledAndResumed)
{
    KillAndResume({"individual", true, u"今月のお知らせです。\r\n"_qs, kMembers, 1});
}

TEST_F(SendResumeCliTest, GroupSendKilledAndResumed)
{
    KillAndResume({"group", false, u"今月のお知らせです。\r\n"_qs, (kMembers + 50) / 51, 40});
}

}  // namespace
