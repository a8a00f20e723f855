// The command line on a disk that fills up: the data folder and the documents folder on
// small file systems of their own (tmpfs, mounted in a mount namespace of the script's own,
// so nothing outside it sees them and they go when it ends). What the program says is
// Japanese and tells what was done, what was kept and where it stopped; what it kept is
// what it says; once there is room again, the send finishes with nobody mailed twice.

#include "support/MailServers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A namespace of its own: the files of tests/core compile a few to a unit, and a using
// directive at file scope would reach the others.
namespace disk_full_test {

using namespace yorukana::test;

struct ScriptRun {
    int exitCode = -1;
    QString out;  // standard output and error together
};

// Runs the script with sh in a mount namespace of its own; $CLI is the program, $DATA and
// $DOCS the folders the script mounts its file systems on (exit 99 when it cannot).
ScriptRun RunMounted(const QTemporaryDir& dir, const QString& script)
{
    QProcess sh;
    sh.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"CLI"_qs, QStringLiteral(YORUKANA_CLI_PATH));
    environment.insert(u"DATA"_qs, dir.filePath(u"data"_qs));
    environment.insert(u"DOCS"_qs, dir.filePath(u"docs"_qs));
    environment.insert(u"YORUKANA_DATA_DIR"_qs, dir.filePath(u"data"_qs));
    environment.insert(u"YORUKANA_DOCUMENTS_DIR"_qs, dir.filePath(u"docs"_qs));
    sh.setProcessEnvironment(environment);
    sh.start(u"unshare"_qs, {u"-m"_qs, u"sh"_qs, u"-c"_qs, u"mkdir -p \"$DATA\" \"$DOCS\"\n"_qs + script});
    if (!sh.waitForStarted() || !sh.waitForFinished(300000))
        return {};
    return {sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1, QString::fromUtf8(sh.readAll())};
}

// The members and the magazine, in a store made on the small data folder.
const QString kSetup = uR"sh(
"$CLI" init >/dev/null || exit 98
"$CLI" magazine add --name 週刊 --owner 発行者 --address owner@example.jp >/dev/null || exit 98
)sh"_qs;

QString MembersCsv(const QTemporaryDir& dir, int count)
{
    QString text = u"名前,メールアドレス\n"_qs;
    for (int i = 1; i <= count; ++i)
        text += u"会員"_qs + QString::number(i) + u",m" + QString::number(i) + u"@example.jp\n";
    const QString path = dir.filePath(u"members.csv"_qs);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

int Number(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(DiskFullTest, AnImportSaysWhatItKeptAndWhereItStopped)
{
    QTemporaryDir dir;
    const QString csv = MembersCsv(dir, 20000);
    const ScriptRun run = RunMounted(dir, u"mount -t tmpfs -o size=800k tmpfs \"$DATA\" || exit 99\n"_qs + kSetup
                                              + u"\"$CLI\" import \"" + csv + uR"sh(" --magazine 1 --order M,A
echo "import=$?"
echo "members=$("$CLI" member list --magazine 1 | tail -n +2 | wc -l)"
)sh"_qs);
    if (run.exitCode == 99 || run.exitCode == -1)
        GTEST_SKIP() << "no small file system can be mounted here: " << run.out.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(Number(run.out, u"import=(\\d+)"_qs), 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"ディスクに空きがありません (database or disk is full)"_qs)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"でインポートを中止しました。"_qs)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"全 20001 行"_qs)) << run.out.toStdString();
    // What it says it kept is what the store holds: some, not all.
    const int keptLine = Number(run.out, u"取り込まれているのはデータの (\\d+) 行目までです"_qs);
    const int added = Number(run.out, u"\\(追加 (\\d+) 人、更新 0 人\\)"_qs);
    const int members = Number(run.out, u"members=(\\d+)"_qs);
    EXPECT_GT(members, 0);
    EXPECT_LT(members, 20000);
    EXPECT_EQ(added, members) << run.out.toStdString();
    EXPECT_EQ(keptLine, members) << run.out.toStdString();
}

// The disk fills while the send runs: it stops at once and says so in Japanese, with what
// it did; the error log that cannot be written is said too. With room again, the resume
// reaches everybody not reached, nobody twice.
TEST(DiskFullTest, ASendStoppedByAFullDiskSaysSoAndAResumeFinishesIt)
{
    QTemporaryDir dir;
    constexpr int kMembers = 600;
    const QString csv = MembersCsv(dir, kMembers);
    SmtpTestServer server({.refuse = {u"m3@example.jp"_qs}, .costMs = 3});
    const QString body = dir.filePath(u"body.txt"_qs);
    QFile f(body);
    f.open(QIODevice::WriteOnly);
    f.write("本文です。\n");
    f.close();
    const ScriptRun run = RunMounted(
        dir, u"mount -t tmpfs -o size=4m tmpfs \"$DATA\" || exit 99\nmount -t tmpfs -o size=64k tmpfs \"$DOCS\" || exit 99\n"_qs
                 + kSetup + u"\"$CLI\" import \"" + csv + u"\" --magazine 1 --order M,A >/dev/null || exit 98\n"
                 + u"\"$CLI\" magazine edit --magazine 1 --individual on >/dev/null || exit 98\n"
                 + u"\"$CLI\" server set --smtp 127.0.0.1 --port " + QString::number(server.port())
                 + u" >/dev/null || exit 98\n" + u"\"$CLI\" send --magazine 1 --subject 件名 --body-file \"" + body
                 + uR"sh(" --yes > "$DOCS/../send.txt" 2>&1 &
send=$!
# Once its journal holds the first batch the send is under way: then both disks fill, the
# documents first, so that the send's end finds no room for its error log.
while [ ! -s "$DATA/Yorukana.db-sent-1" ] && kill -0 $send 2>/dev/null; do sleep 0.02; done
sleep 0.2
dd if=/dev/zero of="$DOCS/fill" bs=4k 2>/dev/null
dd if=/dev/zero of="$DATA/fill" bs=4k 2>/dev/null
wait $send
echo "send=$?"
cat "$DOCS/../send.txt"
rm -f "$DATA/fill" "$DOCS/fill"
"$CLI" send --resume 1 --yes >/dev/null 2>&1
echo "resume=$?"
for state in untried unknown failed; do
  echo "$state=$("$CLI" history recipients --magazine 1 --issue 1 --state $state | tail -n +2 | wc -l)"
done
)sh"_qs);
    if (run.exitCode == 99 || run.exitCode == -1)
        GTEST_SKIP() << "no small file system can be mounted here: " << run.out.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(Number(run.out, u"send=(\\d+)"_qs), 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"ディスクに空きがありません"_qs)) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u"database or disk is full\n"_qs)) << "SQLite's text alone";
    // What was done before it stopped, and the log that could not be written.
    const int accepted = Number(run.out, u"送信結果: 受付 (\\d+) 人"_qs);
    EXPECT_GT(accepted, 0) << run.out.toStdString();
    EXPECT_LT(accepted, kMembers) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"エラーログを書けませんでした: "_qs)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"send --resume 1"_qs)) << run.out.toStdString();

    EXPECT_EQ(Number(run.out, u"resume=(\\d+)"_qs), 0) << run.out.toStdString();
    EXPECT_EQ(Number(run.out, u"untried=(\\d+)"_qs), 0);
    EXPECT_LE(Number(run.out, u"unknown=(\\d+)"_qs), 1) << "at most the message that was out";
    EXPECT_EQ(Number(run.out, u"failed=(\\d+)"_qs), 0);
    QStringList kept;
    for (const ReceivedMail& m : server.received())
        kept << m.to;
    EXPECT_GE(kept.size(), kMembers - 2);  // m3 refused, one unknown at most
    EXPECT_EQ(kept.removeDuplicates(), 0) << "nobody twice";
}

}  // namespace disk_full_test
