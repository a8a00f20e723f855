// The sending caps from the command line: server set|show, a send that stops at the day's
// cap without failing, `send --resume N --when-allowed` doing nothing until the cap allows,
// and the systemd user units `schedule resume` writes (no systemd needed: the files are
// read, and systemctl is kept out of reach).

#include "mainwindow/Magazines.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Each test starts from a store that `init` has just made. The store itself is changed either
// through the command line or by opening it in the test and closing it again before the next
// RunCli.
class SendCapsCliTest : public ::testing::Test {
protected:
    // Runs before each test. The fatal assertion here keeps the test body from running against a
    // store that `init` did not make.
    void SetUp() override
    {
        // SQLite keeps its write-ahead log and shared memory beside the database under these
        // suffixes. They go with it, so that nothing written by an earlier test can be picked up
        // by the new file.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(StoreFilePath() + QLatin1String(suffix));
        ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
    }

    // Looks a setting up by the caption in its CSV row and returns the text after the comma as it
    // stands, without undoing CSV quoting. It serves for hours and switches as well as caps. A
    // setting without a value gives an empty string; a missing row gives one too, but also fails
    // the test, so the two are not confused.
    static QString ShownCap(const QString& caption)
    {
        const CliResult show = RunCli({u"server"_qs, u"show"_qs, u"--format"_qs, u"csv"_qs});
        EXPECT_EQ(show.exitCode, 0) << show.err.toStdString();
        // The comma is part of the match, so a caption that merely begins with the wanted one is
        // not taken for it.
        for (const QString& line : show.out.split(u"\r\n"_qs))
            if (line.startsWith(caption + u','))
                return line.mid(caption.size() + 1);
        ADD_FAILURE() << "no row " << caption.toStdString();
        return {};
    }

    // GoogleTest makes a new fixture object for each test, so this folder is new each time and is
    // removed with its contents when the test ends.
    QTemporaryDir dir_;
};

TEST_F(SendCapsCliTest, ServerSetAndShowTheCaps)
{
    // These must equal the captions `server show` prints, since ShownCap finds the rows by them.
    const QString minute = u"1 分あたりの最大送信数"_qs, hour = u"1 時間あたりの最大送信数"_qs,
                  day = u"1 日あたりの最大送信数"_qs;
    // The hour's cap is left out on purpose: its row must still be shown, with nothing after the
    // comma.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--per-minute"_qs, u"30"_qs,
                      u"--per-day"_qs, u"1000"_qs})
                  .exitCode,
              0);
    EXPECT_EQ(ShownCap(minute), u"30"_qs);
    EXPECT_EQ(ShownCap(hour), QString()) << "empty is no limit";
    EXPECT_EQ(ShownCap(day), u"1000"_qs);
    // Another setting leaves the caps; none, empty and 0 all lift one.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--utf8"_qs, u"off"_qs}).exitCode, 0);
    EXPECT_EQ(ShownCap(day), u"1000"_qs);
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--per-day"_qs, u"none"_qs, u"--per-minute"_qs, u""_qs}).exitCode, 0);
    EXPECT_EQ(ShownCap(day), QString());
    EXPECT_EQ(ShownCap(minute), QString());
    // A negative number, a word and a fraction are each wrong usage (exit code 2), and the message
    // has to name the option at fault.
    for (const QString& bad : {u"-5"_qs, u"abc"_qs, u"1.5"_qs}) {
        const CliResult r = RunCli({u"server"_qs, u"set"_qs, u"--per-hour"_qs, bad});
        EXPECT_EQ(r.exitCode, 2) << bad.toStdString();
        EXPECT_TRUE(r.err.contains(u"--per-hour"_qs)) << r.err.toStdString();
    }
}

// The sending hours, the minutes around the hour and the late grace from the command line:
// shown as set, off by default, and a form that is no time refused as wrong usage.
TEST_F(SendCapsCliTest, ServerSetAndShowTheHours)
{
    const QString hours = u"送信する時間帯"_qs, top = u"毎時 0 分前後を避ける"_qs, grace = u"予約の猶予 (分)"_qs;
    // Read before anything is set, so these are the values a new store begins with.
    EXPECT_EQ(ShownCap(hours), QString()) << "off by default";
    EXPECT_EQ(ShownCap(top), u"off"_qs);
    EXPECT_EQ(ShownCap(grace), u"60"_qs);
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--hours"_qs, u"8:00-21:30"_qs,
                      u"--avoid-top-of-hour"_qs, u"on"_qs, u"--late-grace"_qs, u"90"_qs})
                  .exitCode,
              0);
    EXPECT_EQ(ShownCap(hours), u"8:00-21:30"_qs);
    EXPECT_EQ(ShownCap(top), u"on"_qs);
    EXPECT_EQ(ShownCap(grace), u"90"_qs);
    // A start later than the end is a valid range that runs on into the next morning, and it is
    // shown as typed rather than reordered.
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--hours"_qs, u"22:00-6:00"_qs}).exitCode, 0);
    EXPECT_EQ(ShownCap(hours), u"22:00-6:00"_qs) << "hours over midnight";
    EXPECT_EQ(ShownCap(top), u"on"_qs) << "the hours leave the other choice";
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--hours"_qs, u"off"_qs}).exitCode, 0);
    EXPECT_EQ(ShownCap(hours), QString());
    for (const QStringList& bad : {QStringList{u"--hours"_qs, u"8-21"_qs}, QStringList{u"--hours"_qs, u"25:00-26:00"_qs},
                                   QStringList{u"--late-grace"_qs, u"0"_qs}, QStringList{u"--avoid-top-of-hour"_qs, u"yes!"_qs}}) {
        const CliResult r = RunCli(QStringList{u"server"_qs, u"set"_qs} + bad);
        EXPECT_EQ(r.exitCode, 2) << bad.join(u' ').toStdString();
    }
    // Equal ends are well formed, so this is not wrong usage (2) like the forms above: the
    // settings themselves are refused, with exit code 1 and the caption of the setting in the
    // message.
    const CliResult same = RunCli({u"server"_qs, u"set"_qs, u"--hours"_qs, u"9:00-9:00"_qs});
    EXPECT_EQ(same.exitCode, 1) << "hours that let nothing go";
    EXPECT_TRUE(same.err.contains(u"送信する時間帯"_qs)) << same.err.toStdString();
}

// The day's cap ends a send without a failure and says how to go on; the resume a timer
// runs sends nothing until the cap allows, then the rest, then says there is nobody left.
TEST_F(SendCapsCliTest, DayCapStopsAndWhenAllowedFinishesLater)
{
    SmtpTestServer server;
    OpenStore(StoreFilePath());
    MagazineRecord record = TestMagazine(u"週刊"_qs, u"読者各位"_qs);
    // With this set a message goes to one reader at a time, so the number of messages the server
    // received is also the number of people reached.
    record.useUserName = true;
    AddTestMembers(AddTestMagazine(record), 5);
    // The commands below work on the same store file, so the test lets go of it first.
    CloseStore();
    ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                      QString::number(server.port()), u"--per-day"_qs, u"3"_qs})
                  .exitCode,
              0);
    const QString body = dir_.filePath(u"body.txt"_qs);
    QFile file(body);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ToCp932(u"本文"_qs));
    file.close();

    // Five members under a cap of 3 a day: three are mailed, two stay untried, and the exit code
    // is still 0.
    const CliResult send = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"今月の号"_qs,
                                   u"--body-file"_qs, body, u"--yes"_qs});
    EXPECT_EQ(send.exitCode, 0) << send.out.toStdString() << send.err.toStdString();
    EXPECT_TRUE(send.out.contains(u"未送信 2 人"_qs)) << send.out.toStdString();
    EXPECT_TRUE(send.out.contains(u"1 日あたりの最大送信数に達したため、送信を止めました。"_qs)) << send.out.toStdString();
    // The store is new, so this is its first issue and the number in the suggested command is 1.
    EXPECT_TRUE(send.out.contains(u"yorukana-cli send --resume 1 --when-allowed"_qs)) << send.out.toStdString();
    EXPECT_EQ(server.received().size(), 3);

    const QStringList resume = {u"send"_qs, u"--resume"_qs, u"1"_qs, u"--when-allowed"_qs, u"--yes"_qs};
    // The three sends were made moments ago and fill the day's cap, so this run only tells the
    // time and the server's count stays at 3.
    const CliResult early = RunCli(resume);
    EXPECT_EQ(early.exitCode, 0) << early.err.toStdString();
    EXPECT_TRUE(early.out.startsWith(u"送信上限のため、"_qs)) << early.out.toStdString();
    EXPECT_TRUE(early.out.contains(u"まで送信しません。"_qs)) << early.out.toStdString();
    EXPECT_EQ(server.received().size(), 3);

    // A day goes by.
    OpenStore(StoreFilePath());
    // SentAt counts seconds, so this moves the recorded sends back by one day instead of waiting
    // for it. They no longer count towards the cap, and the two members left fit under its 3.
    ExecuteSql(u"update SendTimes set SentAt = SentAt - 86400"_qs);
    CloseStore();
    const CliResult later = RunCli(resume);
    EXPECT_EQ(later.exitCode, 0) << later.out.toStdString() << later.err.toStdString();
    QStringList all;
    for (const ReceivedMail& m : server.received())
        all << m.to;
    // The size is checked first because removeDuplicates changes the list; it returns how many
    // entries it took out. Five addresses with none removed means that the two runs together
    // reached everyone exactly once.
    EXPECT_EQ(all.size(), 5);
    EXPECT_EQ(all.removeDuplicates(), 0);

    // A timer may fire again after the issue is finished, so having nobody left to send to is a
    // success too.
    const CliResult done = RunCli(resume);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.out, u"発行番号 1 に送信するメンバーはいません。\n"_qs);
    EXPECT_EQ(server.received().size(), 5);
}

// `schedule resume` puts the rest of the issue into the list, and the list's one timer
// runs `schedule run` for this store with paths quoted as systemd reads them, at the
// entry's time in UTC; without systemctl the command says so and how to have a user
// systemd. An issue's timer of its own, left by an older version, becomes an entry.
TEST_F(SendCapsCliTest, ScheduleWritesListsAndRemovesTheUnits)
{
    OpenStore(StoreFilePath());
    const int magIdx = AddTestMagazine();
    AddTestMembers(magIdx, 2);
    TestIssue issue;
    issue.addDate = u"2026/12/16 09:00:00"_qs;
    issue.title = u"号"_qs;
    // The numbers of the two members added above; they return as the 2 in the list's column of
    // recipients.
    issue.recipients = {1, 2};
    const int magCnt = AddIssue(issue);
    const int older = AddIssue(issue);
    // The first eight characters of the store's identity are part of the unit names, which keeps
    // the units of different stores apart in one systemd folder.
    const QString tag = ReadStoreIdentity().id.left(8);
    CloseStore();

    QTemporaryDir config;
    // Stays empty: as the whole PATH it leaves no systemctl to be found.
    QTemporaryDir noPrograms;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldDocuments = qgetenv("YORUKANA_DOCUMENTS_DIR");
    // Has a space and each character that needs care in a unit file: percent sign, dollar sign,
    // double quote and backslash.
    const QString documents = dir_.path() + u"/文書 100% $HOME \"q\" \\b"_qs;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("YORUKANA_DOCUMENTS_DIR", documents.toUtf8());
    const QDir units(config.path() + u"/systemd/user"_qs);
    ASSERT_TRUE(units.mkpath(u"."_qs));
    const QString oldName = u"yorukana-"_qs + tag + u"-resume-" + QString::number(older);
    // The files are left empty, so the issue they belong to can be told only from their name.
    for (const QString& suffix : {u".timer"_qs, u".service"_qs}) {
        QFile old(units.filePath(oldName + suffix));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    qputenv("PATH", noPrograms.path().toUtf8());
    const CliResult made = RunCli({u"schedule"_qs, u"resume"_qs, QString::number(magCnt)});
    qputenv("PATH", oldPath);
    const CliResult listed = RunCli({u"schedule"_qs, u"list"_qs, u"--format"_qs, u"csv"_qs});
    const CliResult missing = RunCli({u"schedule"_qs, u"resume"_qs, u"99"_qs});
    qputenv("YORUKANA_DOCUMENTS_DIR", oldDocuments);

    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The missing systemctl is a notice on the error output and not a failure: the unit files are
    // written all the same.
    EXPECT_TRUE(made.err.contains(u"systemctl が見つかりません"_qs)) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains(u"loginctl enable-linger"_qs)) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains(u"発行番号 "_qs + QString::number(older) + u" のタイマーを、予約の一覧の項目にしました"))
        << made.err.toStdString();
    EXPECT_EQ(missing.exitCode, 1);

    const QString name = u"yorukana-"_qs + tag + u"-schedule";
    EXPECT_EQ(units.entryList(QDir::Files, QDir::Name), (QStringList{name + u".service", name + u".timer"}))
        << "the old timer of its own is gone, the list's one timer is there";

    QFile service(units.filePath(name + u".service"));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    const QString serviceText = QString::fromUtf8(service.readAll());
    // In a unit file % starts a specifier and $ a variable, so both are doubled, while quotes and
    // backslashes get a backslash. `100% $HOME "q" \b` must therefore be written as `100%% $$HOME
    // \"q\" \\b`.
    const QString quotedDocuments = dir_.path() + u"/文書 100%% $$HOME \\\"q\\\" \\\\b"_qs;
    // The line break at the end is part of the comparison, so no further argument may follow
    // `run`.
    const QString exec = u"ExecStart=\""_qs + QStringLiteral(YORUKANA_CLI_PATH) + u"\" \"--data-dir\" \""
                         + QDir(DataFolder()).absolutePath() + u"\" \"--documents-dir\" \"" + quotedDocuments
                         + u"\" \"schedule\" \"run\"\n";
    EXPECT_TRUE(serviceText.contains(exec)) << serviceText.toStdString() << "\nwanted:\n" << exec.toStdString();
    EXPECT_TRUE(serviceText.contains(u"\nType=oneshot\n"_qs));
    QFile timer(units.filePath(name + u".timer"));
    ASSERT_TRUE(timer.open(QIODevice::ReadOnly));
    const QStringList timerLines = QString::fromUtf8(timer.readAll()).split(u'\n');
    // The list is searched for whole lines, so a setting with anything added to it does not match.
    for (const QString& line : QStringList{u"[Timer]"_qs, u"Persistent=true"_qs, u"AccuracySec=1s"_qs, u"Unit="_qs + name + u".service",
                                u"[Install]"_qs, u"WantedBy=timers.target"_qs})
        EXPECT_TRUE(timerLines.contains(line)) << line.toStdString();
    // Both entries are due now: one time, in UTC, within the minute.
    const QStringList calendar = timerLines.filter(u"OnCalendar="_qs);
    ASSERT_EQ(calendar.size(), 1) << timerLines.join(u'\n').toStdString();
    // `OnCalendar=` is 11 characters long and the date and time after it are 19, as in `2026-12-16
    // 09:00:00`.
    const QDateTime at = QDateTime::fromString(calendar[0].mid(11, 19), u"yyyy-MM-dd HH:mm:ss"_qs);
    EXPECT_TRUE(calendar[0].endsWith(u" UTC"_qs)) << calendar[0].toStdString();
    // The parsed value carries no zone, so its date and time are taken as UTC before the
    // comparison. Up to 300 seconds either way are accepted.
    EXPECT_LE(std::abs(QDateTime(at.date(), at.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())), 300)
        << calendar[0].toStdString();

    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList rows = listed.out.split(u"\r\n"_qs, Qt::SkipEmptyParts);
    // The heading and one row for each of the two entries; the empty part after the last line
    // break is dropped.
    ASSERT_EQ(rows.size(), 3) << listed.out.toStdString();
    EXPECT_EQ(rows[0], u"番号,予定時刻,マガジン,件名,種類,状態,対象,発行番号"_qs);
    // The first filter keeps rows with this title and the kind 続き, the second those with two
    // recipients followed by the issue number.
    for (const int issueNumber : {magCnt, older})
        EXPECT_EQ(rows.filter(u",号,続き,"_qs).filter(u",2,"_qs + QString::number(issueNumber)).size(), 1)
            << listed.out.toStdString();

    // Removing the same number twice must fail the second time and leave the other entry in place,
    // which the third command then removes. Only with that one gone do the unit files go as well.
    const CliResult removed = RunCli({u"schedule"_qs, u"remove"_qs, QString::number(magCnt)});
    const CliResult again = RunCli({u"schedule"_qs, u"remove"_qs, QString::number(magCnt)});
    const CliResult last = RunCli({u"schedule"_qs, u"remove"_qs, QString::number(older)});
    qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(last.exitCode, 0) << last.err.toStdString();
    // `units` holds the full path of the temporary folder, so it still looks there after
    // XDG_CONFIG_HOME has been put back.
    EXPECT_TRUE(units.entryList(QDir::Files).isEmpty()) << "with nothing waiting the timer goes";
}

}  // namespace
