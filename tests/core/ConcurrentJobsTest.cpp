// Two things at once on one store, each by a real process: the built command line beside
// another run of it, or beside this test's own work on the store. What must hold: no
// member number given twice, nothing written for a magazine that is gone, no job that
// rewrites the store while a send reads it, and a send that says so when its rows went
// from under it anyway.

#include "mainwindow/Magazines.h"
#include "members/CsvImport.h"
#include "platform/Cp932.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "store/StoreLock.h"
#include "support/Cli.h"
#include "support/MailServers.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace yorukana;
using namespace yorukana::test;

namespace concurrent_jobs_test {

class ConcurrentJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Cli({u"init"_qs}).exitCode, 0);
        Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊"_qs, u"--owner"_qs, u"発行者"_qs, u"--address"_qs,
            u"news@example.jp"_qs});
        OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
    }
    void TearDown() override { CloseStore(); }

    QStringList Data() const { return {u"--data-dir"_qs, dir.filePath(u"data"_qs)}; }
    CliResult Cli(const QStringList& arguments) const { return RunCli(Data() + arguments); }
    QString Ok(const QStringList& arguments) const
    {
        const CliResult r = Cli(arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }
    std::unique_ptr<QProcess> Start(const QStringList& arguments) const
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(YORUKANA_CLI_PATH), Data() + arguments);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    // A CSV of members imp1..impN, with a heading.
    QString MembersFile(int n) const
    {
        const QString path = dir.filePath(u"members.csv"_qs);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "name,address\r\n";
        for (int i = 1; i <= n; ++i)
            text += "n" + QByteArray::number(i) + ",imp" + QByteArray::number(i) + "@example.jp\r\n";
        file.write(text);
        return path;
    }
    QString BodyFile() const
    {
        const QString path = dir.filePath(u"body.txt"_qs);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ToCp932(u"[member name]様\r\n今月のお知らせです。\r\n"_qs));
        return path;
    }
    void AddMembers(int n)
    {
        for (int i = 1; i <= n; ++i)
            Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs,
                u"m"_qs + QString::number(i) + u"@example.jp"});
    }
    // A send to a server that answers the first message and then nothing, held in the
    // middle of its run (it waits minutes for the reply) until the caller kills it.
    std::unique_ptr<QProcess> StartHeldSend(const SmtpTestServer& server)
    {
        Ok({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(server.port())});
        auto send = Start({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"今月の号"_qs, u"--body-file"_qs,
                           BodyFile(), u"--yes"_qs});
        while (server.receivedCount() < 1 && send->state() == QProcess::Running)
            QThread::msleep(1);
        EXPECT_EQ(send->state(), QProcess::Running) << send->readAllStandardError().toStdString();
        return send;
    }

    QTemporaryDir dir;
};

// Three publishers add members by hand, one after another each, while an import runs:
// every member gets a number of its own, and a change by number changes one member.
TEST_F(ConcurrentJobsTest, MembersAddedAtOnceGetNumbersOfTheirOwn)
{
    constexpr int kImported = 300000, kLoops = 3, kAdds = 20;
    auto import = Start({u"import"_qs, MembersFile(kImported), u"--magazine"_qs, u"1"_qs, u"--order"_qs, u"M,A"_qs});
    std::vector<QStringList> said(kLoops);
    std::vector<std::unique_ptr<QThread>> loops;
    for (int l = 0; l < kLoops; ++l)
        loops.emplace_back(QThread::create([this, l, &said] {
            for (int i = 0; i < kAdds; ++i) {
                const CliResult r = Cli({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs,
                                         u"hand"_qs + QString::number(l) + u'-' + QString::number(i) + u"@example.jp"});
                said[size_t(l)] << (r.exitCode == 0 ? r.out.trimmed() : r.err.trimmed());
            }
        }));
    for (const auto& loop : loops)
        loop->start();
    for (const auto& loop : loops)
        loop->wait();
    ASSERT_TRUE(import->waitForFinished(300000));
    EXPECT_EQ(import->exitCode(), 0) << import->readAllStandardError().toStdString();

    static const QRegularExpression added(u"^メンバー (\\d+) を追加しました。$"_qs);
    QSet<int> told;
    for (const QStringList& lines : said)
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = added.match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            told.insert(m.captured(1).toInt());
        }
    EXPECT_EQ(told.size(), kLoops * kAdds) << "two adds were told the same number";
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser"_qs), kImported + kLoops * kAdds);
    EXPECT_EQ(SelectInteger(u"select count(*) - count(distinct UserIdx) from MagUser"_qs), 0)
        << "member numbers were given twice";

    // An edit by number reaches one member only, whatever the store holds.
    const int number = *told.begin();
    Ok({u"member"_qs, u"edit"_qs, u"--magazine"_qs, u"1"_qs, u"--member"_qs, QString::number(number), u"--address"_qs,
        u"edited@example.jp"_qs});
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser where UserAdrs = 'edited@example.jp'"_qs), 1);
    EXPECT_THROW(ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (1, "_qs + QString::number(number)
                            + u", 'twice@example.jp')"),
                 StoreError)
        << "the store took a second member under one number";
}

// The magazine is deleted by another process between two batches of an import: the
// import stops and says how far it got, nothing stays under the deleted number, and the
// next magazine does not inherit the number.
TEST_F(ConcurrentJobsTest, AnImportStopsWhenAnotherProcessDeletesItsMagazine)
{
    const QString file = MembersFile(3 * kImportLinesPerCommit);
    bool deleted = false;
    ImportProgress progress;
    progress.done = [&](int dataLine) {
        // Called once the first batch is committed, before the next one begins.
        if (dataLine == kImportLinesPerCommit && !deleted) {
            deleted = true;
            Ok({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"1"_qs, u"--yes"_qs});
        }
    };
    ImportOptions options;
    try {
        ImportMembers(file, 1, MakeImportMapping({int(MemberColumn::Name), int(MemberColumn::Address)}), options, progress,
                      dir.filePath(u"ImportError.log"_qs));
        ADD_FAILURE() << "the import went on into a magazine that is gone";
    } catch (const ImportMagazineGoneError& e) {
        EXPECT_TRUE(e.text().contains(u"それまでに 2000 人のメンバーを追加し、0 人のメンバーを更新しました"))
            << e.text().toStdString();
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagUser"_qs), 0) << "members stayed under the deleted number";
    EXPECT_EQ(Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"次"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs,
                  u"next@example.jp"_qs}),
              u"マガジン 2 を追加しました。\n");
    EXPECT_EQ(Ok({u"magazine"_qs, u"list"_qs}), u"MagIdx\tマガジン名\t参加人数\n2\t次\t0\n");
}

// While a send runs, the jobs that rewrite what it reads are refused with the message a
// second send of the issue gets; a killed send leaves no lock behind.
TEST_F(ConcurrentJobsTest, RewritingJobsAreRefusedWhileASendRuns)
{
    AddMembers(3);
    const QString backup = dir.filePath(u"before.bak"_qs);
    Ok({u"backup"_qs, backup});
    SmtpTestServer server({.silentAfter = 1});
    const std::unique_ptr<QProcess> send = StartHeldSend(server);
    const qint64 rows = SelectInteger(u"select count(*) from MagHist"_qs);

    const QStringList jobs[] = {
        {u"restore"_qs, backup, u"--yes"_qs},
        {u"history"_qs, u"delete-upto"_qs, u"--magazine"_qs, u"1"_qs, u"--date"_qs, u"20991231"_qs, u"--yes"_qs},
        {u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"1"_qs, u"--yes"_qs},
    };
    for (const QStringList& job : jobs) {
        const CliResult r = Cli(job);
        EXPECT_EQ(r.exitCode, 1) << job.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(u"ほかの送信が送信中です")) << job.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist"_qs), rows);
    EXPECT_EQ(SelectInteger(u"select count(*) from Magzine"_qs), 1);

    send->kill();
    send->waitForFinished();
    const CliResult after = Cli(jobs[1]);
    EXPECT_EQ(after.exitCode, 0) << "the killed send's lock stayed: " << after.err.toStdString();
}

// While a job that rewrites the store runs, a send is refused before it records
// anything; while the desktop program holds the store, a restore from the command line
// is refused and names it.
TEST_F(ConcurrentJobsTest, SendsWaitForRewritingJobsAndRestoresForTheDesktopProgram)
{
    AddMembers(2);
    Ok({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(FreePort())});
    const QString backup = dir.filePath(u"before.bak"_qs);
    Ok({u"backup"_qs, backup});
    {
        const StoreJobLock restoring(StoreJobLock::Use::Rewrite);
        const CliResult r = Cli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"号"_qs, u"--body-file"_qs,
                                 BodyFile(), u"--yes"_qs});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(SendRefusedText())) << r.err.toStdString();
        EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0) << "an issue was recorded with nobody to send it";
        const CliResult other = Cli({u"history"_qs, u"delete-upto"_qs, u"--magazine"_qs, u"1"_qs, u"--date"_qs,
                                     u"20991231"_qs, u"--yes"_qs});
        EXPECT_EQ(other.exitCode, 1);
        EXPECT_TRUE(other.err.contains(RewriteRunningText())) << other.err.toStdString();
    }
    {
        const StoreOwnerLock desktop(StoreOwnerLock::Use::Desktop);
        const CliResult r = Cli({u"restore"_qs, backup, u"--yes"_qs});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(u"プロセス番号 "_qs + QString::number(QCoreApplication::applicationPid())))
            << r.err.toStdString();
        EXPECT_THROW(StoreOwnerLock(StoreOwnerLock::Use::Desktop), StoreBusyError) << "a second desktop program opened";
    }
    EXPECT_EQ(Cli({u"restore"_qs, backup, u"--yes"_qs}).exitCode, 0);
}

// Rows taken from under a send by something that takes no lock (an older program, a tool
// on the store file): the send says it was interrupted and exits non-zero, rather than
// counting what it reached and ending as if that were everyone.
TEST_F(ConcurrentJobsTest, ASendWhoseRowsVanishSaysItWasInterrupted)
{
    AddMembers(6);
    SmtpTestServer server({.costMs = 150});
    Ok({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(server.port())});
    auto send = Start({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"今月の号"_qs, u"--body-file"_qs,
                       BodyFile(), u"--yes"_qs});
    while (server.receivedCount() < 1 && send->state() == QProcess::Running)
        QThread::msleep(1);
    ExecuteSql(u"delete from MagHist"_qs);
    ExecuteSql(u"delete from MagInfo"_qs);
    ASSERT_TRUE(send->waitForFinished(60000));
    const QString err = QString::fromUtf8(send->readAllStandardError());
    EXPECT_EQ(send->exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(u"記録がストアから消えた")) << err.toStdString();
}

}  // namespace concurrent_jobs_test
