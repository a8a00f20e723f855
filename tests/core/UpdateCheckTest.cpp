// The update check against python's http.server: which announced files become update
// rows, which are downloaded, and that failures leave nothing half done.

#include "platform/Cp932.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/HttpServer.h"
#include "support/TestHome.h"
#include "update/UGetVersion.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// One remembered row, its fields in the order of the select in UpdateRows(). The defaulted
// comparison lets a whole table be checked with a single EXPECT_EQ.
struct Row {
    int key2;
    int int1;
    QString version, text, file;
    bool operator==(const Row&) const = default;
};

// Reads the rows of the store that is open at the time, so a test that closes the store must open
// it again first. Sorting by key2 gives the order in which rows were numbered, which the tests
// compare.
std::vector<Row> UpdateRows()
{
    std::vector<Row> rows;
    Query q;
    q.setText(u"select key2, int1, str1, str2, str3 from CommonTBL where key1 = 1000 order by key2"_qs);
    for (q.open(); !q.eof(); q.next())
        rows.push_back({int(q.integer(0)), int(q.integer(1)), q.text(2), q.text(3), q.text(4)});
    return rows;
}

// A file that cannot be opened gives "<missing>", so it is not mistaken for an empty one.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test gets a new store, server and download directory, since gtest builds a new fixture
// object for each. A test first puts replies on the server with announce() and offer(), then runs
// check() and looks at the result, the rows and the folder.
class UpdateCheckTest : public ::testing::Test {
protected:
    test::TempStore store;
    test::HttpServer server;
    QTemporaryDir downloads;

    // Ends in a slash, so tests append file names directly. The folder does not exist at the
    // start, which lets tests see whether a check creates it.
    QString folder() const { return downloads.path() + u"/ヨルカナ アップデートファイル/"; }
    // Replaces the whole version list, encoded in CP932 as the check reads it. A second call
    // stands for a later state of the server.
    void announce(const QString& text) const { server.put(u"yorukana/softver.php"_qs, ToCp932(text)); }
    void offer(const QString& name, const QByteArray& bytes) const
    {
        server.put(u"yorukana/Download/" + name, bytes);
    }
    // Runs a whole check on the calling thread and returns when it has ended. With the default
    // version 020006, a file of version 020007 or later is a candidate for download.
    UpdateCheckResult check(const QString& version = u"020006"_qs, const UpdateLimits& limits = {}) const
    {
        return RunUpdateCheck(server.address(), version, folder(), nullptr, limits);
    }
    // Hidden entries are included so that a partly written file left under a dotted name would be
    // noticed.
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// The first tab ends the version and the second ends the text; the rest is the file name, later
// tabs included. "020007\ta\tb\tc" gives "020007", "a" and "b\tc". With a single tab the text is
// empty and the remainder is the file name, and without a tab all three fields are empty.
TEST(SplitVersionLineTest, CutsAtTheFirstTwoTabs)
{
    struct Case {
        QString line;
        VersionLine expected;
    } const cases[] = {
        {u"020007\t新機能\tyorukana207.exe"_qs, {u"020007"_qs, u"新機能"_qs, u"yorukana207.exe"_qs}},
        {u"020007\tyorukana207.exe"_qs, {u"020007"_qs, u""_qs, u"yorukana207.exe"_qs}},
        {u"020007\ta\tb\tc"_qs, {u"020007"_qs, u"a"_qs, u"b\tc"_qs}},
        {u"020007 no tab"_qs, {u""_qs, u""_qs, u""_qs}},
        {u"\tx\ty"_qs, {u""_qs, u"x"_qs, u"y"_qs}},
    };
    for (const Case& c : cases) {
        const VersionLine v = SplitVersionLine(c.line);
        EXPECT_EQ(v.version, c.expected.version) << qPrintable(c.line);
        EXPECT_EQ(v.text, c.expected.text) << qPrintable(c.line);
        EXPECT_EQ(v.fileName, c.expected.fileName) << qPrintable(c.line);
    }
}

TEST(IsPlainFileNameTest, RefusesFolderParts)
{
    // The length limit counts UTF-8 bytes, not characters: 86 times あ is 258 bytes and refused, 85
    // times is 255 and accepted. The backslash is refused as well as the slash, and control
    // characters include the range above 0x7F, such as U+0085.
    for (const QString& name : {u"../up.exe"_qs, u"sub/x.exe"_qs, u"..\\x.exe"_qs, u"/etc/passwd"_qs, u".."_qs,
                                u"."_qs, u""_qs, u"a\x1b[2Jb.exe"_qs, u"bell\a.exe"_qs, u"tab\t.exe"_qs,
                                u"line\nbreak.exe"_qs, u"c1\u0085.exe"_qs, QString(256, u'x'), u":res.exe"_qs,
                                QString(86, u'あ')})  // 258 bytes in UTF-8
        EXPECT_FALSE(IsPlainFileName(name)) << qPrintable(name);
    // Two leading dots are fine as part of a longer name; only "." and ".." as a whole are
    // refused.
    for (const QString& name : {u"yorukana207.exe"_qs, u"アップデート 2.0.7.zip"_qs, u"..hidden"_qs, QString(255, u'x'),
                                QString(85, u'あ')})
        EXPECT_TRUE(IsPlainFileName(name)) << qPrintable(name);
}

TEST_F(UpdateCheckTest, ThreeVersionsAreRememberedAndOnlyTheNewerDownloaded)
{
    announce(u"020004\t修正版\tyorukana204.exe\r\n020005\t機能追加\tyorukana205.exe\r\n"
             u"020007\t新機能\tyorukana207.exe\r\n"_qs);
    // The length 14 is given because the literal holds a NUL after "MZ", where a plain conversion
    // from char* would stop. Appending the name makes the contents differ from file to file.
    for (const char* name : {"yorukana204.exe", "yorukana205.exe", "yorukana207.exe"})
        offer(QString::fromLatin1(name), QByteArray("MZ\x00\x01 bytes of ", 14) + name);

    const UpdateCheckResult result = check();
    EXPECT_EQ(result.failure, QString());
    // With no row remembered yet all three lines are added, even the two older than the running
    // version 020006. That version decides only what is downloaded.
    EXPECT_EQ(UpdateRows(), (std::vector<Row>{{0, 0, u"020004"_qs, u"修正版"_qs, u"yorukana204.exe"_qs},
                                              {1, 0, u"020005"_qs, u"機能追加"_qs, u"yorukana205.exe"_qs},
                                              {2, 0, u"020007"_qs, u"新機能"_qs, u"yorukana207.exe"_qs}}));
    EXPECT_EQ(result.downloaded, QStringList{u"yorukana207.exe"_qs});
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{u"yorukana207.exe"_qs});
    EXPECT_EQ(FileBytes(folder() + u"yorukana207.exe"), QByteArray("MZ\x00\x01 bytes of ", 14) + "yorukana207.exe");
    EXPECT_FALSE(QFileInfo(folder() + u"yorukana207.exe").isExecutable()) << "a downloaded file must not be runnable";
    // Until something is marked, all three rows are pending. Marking up to 020006 settles 020004
    // and 020005 and leaves 020007.
    EXPECT_EQ(PendingUpdateCount(), 3);
    MarkAppliedUpdates(u"020006"_qs);
    EXPECT_EQ(PendingUpdateCount(), 1);

    // The same reply again adds nothing, and the file already there is not fetched again.
    offer(u"yorukana207.exe"_qs, "changed on the server");
    const UpdateCheckResult again = check();
    EXPECT_TRUE(again.added.isEmpty());
    EXPECT_TRUE(again.downloaded.isEmpty());
    EXPECT_EQ(UpdateRows().size(), 3u);
    EXPECT_EQ(FileBytes(folder() + u"yorukana207.exe"), QByteArray("MZ\x00\x01 bytes of ", 14) + "yorukana207.exe");
}

// Covers a line without a tab, one that starts with a tab and a blank one. All of them yield an
// empty version, and that is no failure.
TEST_F(UpdateCheckTest, LinesWithoutVersionAddNothing)
{
    announce(u"no tab at all\r\n\tempty version\tx.exe\r\n\r\n"_qs);
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.failure, QString());
    EXPECT_TRUE(UpdateRows().empty());
    EXPECT_FALSE(QDir(folder()).exists()) << "nothing to download makes no folder";
}

TEST_F(UpdateCheckTest, EveryLineNewerThanTheKnownOneIsAdded)
{
    announce(u"020009\tb\tb.exe\n020008\ta\ta.exe\n020001\told\told.exe\n"_qs);
    // 020100 is higher than every announced version, so nothing is downloaded and the test needs
    // no files on the server.
    check(u"020100"_qs);
    // Rows are numbered in the order of the list, not sorted by version.
    EXPECT_EQ(UpdateRows(), (std::vector<Row>{{0, 0, u"020009"_qs, u"b"_qs, u"b.exe"_qs},
                                              {1, 0, u"020008"_qs, u"a"_qs, u"a.exe"_qs},
                                              {2, 0, u"020001"_qs, u"old"_qs, u"old.exe"_qs}}));
    // The next check compares with the row added last.
    announce(u"020001\told\told.exe\r020002\tnext\tnext.exe"_qs);
    check(u"020100"_qs);
    // The last row is 020001, so 020002 counts as newer although 020009 is also remembered, while
    // the repeated 020001 is not added. The assertion also guards back(), which needs a row to
    // refer to. The list here is separated by a bare CR.
    ASSERT_EQ(UpdateRows().size(), 4u);
    EXPECT_EQ(UpdateRows().back(), (Row{3, 0, u"020002"_qs, u"next"_qs, u"next.exe"_qs}));
}

TEST_F(UpdateCheckTest, NamesWithFolderPartsAreNeverUsed)
{
    announce(u"020007\tx\t../escape.exe\n020008\tx\tsub/inner.exe\n020009\tx\t..\n020010\tx\tgood.exe\n"_qs);
    // The file lies where "../escape.exe" leads from the Download path. A check that followed the
    // name would therefore succeed and leave a file outside the folder, which the expectations
    // below would catch.
    server.put(u"yorukana/escape.exe"_qs, "outside");
    offer(u"sub/inner.exe"_qs, "inner");
    offer(u"good.exe"_qs, "good");
    const UpdateCheckResult result = check();
    // Refused names are listed in the order announced, and they do not stop good.exe from being
    // fetched after them.
    EXPECT_EQ(result.skipped, (QStringList{u"../escape.exe"_qs, u"sub/inner.exe"_qs, u".."_qs}));
    EXPECT_EQ(result.downloaded, QStringList{u"good.exe"_qs});
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"good.exe"_qs});
}

TEST_F(UpdateCheckTest, UnusualCharactersInANameReachTheServer)
{
    // In a URL an unescaped "#" would start the fragment and "%" an escape, so the name arrives
    // whole only if it is percent-encoded. The announced line has no line end either, which must
    // not lose it.
    const QString name = u"ヨルカナ 2.0.7 #1%.zip"_qs;
    announce(u"020007\tx\t" + name);
    offer(name, "zip");
    EXPECT_EQ(check().downloaded, QStringList{name});
    EXPECT_EQ(FileBytes(folder() + name), QByteArray("zip"));
}

TEST_F(UpdateCheckTest, AnExistingFileIsLeftAlone)
{
    announce(u"020007\tx\tyorukana207.exe\n"_qs);
    offer(u"yorukana207.exe"_qs, "from the server");
    QDir().mkpath(folder());
    QFile existing(folder() + u"yorukana207.exe");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("half");
    existing.close();
    // The presence of the file alone decides: "half" stays although the server offers other
    // contents.
    const UpdateCheckResult result = check();
    EXPECT_TRUE(result.downloaded.isEmpty());
    EXPECT_EQ(FileBytes(folder() + u"yorukana207.exe"), QByteArray("half"));
}

TEST_F(UpdateCheckTest, AFailedDownloadLeavesNoFileAndEndsTheDownloads)
{
    // missing.exe is announced but not offered, so its download fails. third.exe must then not be
    // tried, although the server has it.
    announce(u"020007\tx\tfirst.exe\n020008\tx\tmissing.exe\n020009\tx\tthird.exe\n"_qs);
    offer(u"first.exe"_qs, "1");
    offer(u"third.exe"_qs, "3");
    const UpdateCheckResult result = check();
    EXPECT_FALSE(result.failure.isEmpty());
    EXPECT_EQ(result.downloaded, QStringList{u"first.exe"_qs});
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"first.exe"_qs});
    EXPECT_EQ(UpdateRows().size(), 3u) << "the rows stay remembered";

    // The next run tries again.
    offer(u"missing.exe"_qs, "2");
    // This check adds no row, since the last announced version is already remembered. The two
    // names come from the remembered rows, and first.exe is passed over because it is on disk.
    EXPECT_EQ(check().downloaded, (QStringList{u"missing.exe"_qs, u"third.exe"_qs}));
}

TEST_F(UpdateCheckTest, AFailedVersionListChangesNothing)
{
    const UpdateCheckResult result = check();  // no softver.php: 404
    EXPECT_FALSE(result.failure.isEmpty());
    EXPECT_TRUE(UpdateRows().empty());

    const UpdateCheckResult refused = RunUpdateCheck(u"file:///etc"_qs, u"020006"_qs, folder());
    EXPECT_FALSE(refused.failure.isEmpty()) << "only http and https servers are asked";
}

// Each refused kind is said once per check with what was refused, control characters
// shown as "?".
bool Says(const UpdateCheckResult& result, const QString& what)
{
    // Looks for a part of a line, so a test can name the reason or the file without spelling out
    // the whole message.
    for (const QString& line : result.refused)
        if (line.contains(what))
            return true;
    return false;
}

// Covers the codes below 0x20, DEL and the range 0x80 to 0x9F. A line break inside an entry counts
// too, so each entry must be a single line.
bool AnyControlCharacter(const QStringList& lines)
{
    for (const QString& line : lines)
        for (QChar c : line)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
                return true;
    return false;
}

TEST_F(UpdateCheckTest, AVersionListPastItsLimitIsNotRead)
{
    // 2 MB of well-formed lines: a list that size is no vendor's, and not one row of it counts.
    QString list;
    // The number stays within 1000 to 9999, so each version has six digits: i = 8999 gives 029999
    // and i = 9000 starts again at 021000. The text is ASCII, so its length in characters equals
    // its length in CP932 bytes.
    for (int i = 0; list.size() < 2 * 1024 * 1024; ++i)
        list += u"02" + QString::number(1000 + i % 9000) + u"\tpadding padding padding\tfile.exe\r\n";
    announce(list);
    const UpdateCheckResult result = check();
    EXPECT_TRUE(result.failure.contains(u"上限の 1 MB"_qs)) << qPrintable(result.failure);
    EXPECT_TRUE(UpdateRows().empty());
    EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(UpdateCheckTest, RowsAndDownloadsOfOneCheckAreCapped)
{
    // 300 newer versions, each with its file: one check remembers 100 and fetches 5.
    QString list;
    for (int i = 1; i <= 300; ++i) {
        // Gives 030001 to 030300, six digits like the other versions and rising through the list.
        const QString version = QString::asprintf("03%04d", i);
        list += version + u"\tx\tf" + version + u".exe\n";
        offer(u"f" + version + u".exe", version.toLatin1());
    }
    announce(list);
    const UpdateCheckResult first = check();
    EXPECT_EQ(first.failure, QString());
    EXPECT_EQ(first.added.size(), 100);
    EXPECT_EQ(UpdateRows().size(), 100u);
    EXPECT_EQ(first.downloaded.size(), 5);
    EXPECT_EQ(folderEntries().size(), 5);
    EXPECT_TRUE(Says(first, u"残りの 200 行は記録しませんでした"_qs)) << qPrintable(first.refused.join(u'\n'));
    EXPECT_TRUE(Says(first, u"残りの 95 件は次回の確認でダウンロードします"_qs)) << qPrintable(first.refused.join(u'\n'));

    // The next check goes on from there: the next 100 rows, the next 5 files.
    const UpdateCheckResult second = check();
    // The last remembered row is 030100, so the same list goes on with 030101 and brings the total
    // to 200.
    EXPECT_EQ(UpdateRows().size(), 200u);
    EXPECT_EQ(second.downloaded.size(), 5);
    for (const QString& name : second.downloaded)
        EXPECT_FALSE(first.downloaded.contains(name)) << qPrintable(name);
    EXPECT_EQ(folderEntries().size(), 10);
}

TEST_F(UpdateCheckTest, AFilePastItsLimitIsNotSavedAndTheOthersStillCome)
{
    announce(u"020007\tx\tbig.exe\n020008\tx\tsmall.exe\n"_qs);
    offer(u"big.exe"_qs, QByteArray(5000, 'B'));
    offer(u"small.exe"_qs, "small");
    UpdateLimits limits;
    // big.exe has 5000 bytes and exceeds this limit. Unlike a failed download, a file that is too
    // large leaves the failure empty and lets the next file be fetched.
    limits.fileBytes = 4096;
    const UpdateCheckResult result = check(u"020006"_qs, limits);
    EXPECT_EQ(result.failure, QString());
    EXPECT_EQ(result.downloaded, QStringList{u"small.exe"_qs});
    EXPECT_TRUE(Says(result, u"大きすぎるため保存しません"_qs) && Says(result, u"big.exe"_qs))
        << qPrintable(result.refused.join(u'\n'));
    EXPECT_EQ(folderEntries(), QStringList{u"small.exe"_qs}) << "nothing of the large file is left";
}

TEST_F(UpdateCheckTest, NamesAndLinesWithControlCharactersAreRefused)
{
    // Random bytes from a broken server: escape sequences and bells in any field.
    announce(u"020011\tx\tcolour\x1b[31m.exe\n020012\tbell\a\tb.exe\n020013\tx\tgood.exe\n"_qs);
    offer(u"good.exe"_qs, "good");
    // A row an older program remembered, before lines were checked.
    ExecuteSql(u"insert into CommonTBL values (1000, 0, 0, 0, 0, '020010', 'x', 'old' || char(27) || '.exe')"_qs);
    // The remembered row 020010 is newer than 020006, so its file is due for download and its name
    // is refused only at that point. The two bad lines of the list are refused earlier and never
    // become rows.
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.failure, QString());
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(result.added.size(), 1);
    EXPECT_EQ(result.added[0].fileName, u"good.exe"_qs);
    EXPECT_EQ(result.downloaded, QStringList{u"good.exe"_qs});
    // The skipped list keeps the name as it was stored, escape character included; only the
    // messages in the refused list replace it.
    EXPECT_EQ(result.skipped, QStringList{u"old\x1b.exe"_qs});
    // Tabs are control characters too, so the separators of the line also appear as "?".
    EXPECT_TRUE(Says(result, u"制御文字を含む行は記録しません: 020011?x?colour?[31m.exe"_qs))
        << qPrintable(result.refused.join(u'\n'));
    EXPECT_TRUE(Says(result, u"制御文字を含む行は記録しません: 020012?bell??b.exe"_qs))
        << qPrintable(result.refused.join(u'\n'));
    EXPECT_TRUE(Says(result, u"ファイル名として使えないため保存しません: old?.exe"_qs))
        << qPrintable(result.refused.join(u'\n'));
    EXPECT_FALSE(AnyControlCharacter(result.refused));
    EXPECT_EQ(folderEntries(), QStringList{u"good.exe"_qs});
}

TEST_F(UpdateCheckTest, AServerThatSendsAByteNowAndThenIsLeftAtTheDeadline)
{
    // Every byte restarts the transfer time-out; only the check's own deadline ends it.
    const test::SlowHttpServer slow(0.5);
    UpdateLimits limits;
    // With a byte every half second the server would go on past this limit, so the check has to
    // give up after about four of them.
    limits.deadlineMs = 2000;
    const UpdateCheckResult result = RunUpdateCheck(slow.address(), u"020006"_qs, folder(), nullptr, limits);
    EXPECT_TRUE(result.failure.contains(u"制限時間"_qs)) << qPrintable(result.failure);
    EXPECT_TRUE(UpdateRows().empty());
}

// A name starting with ":" is a resource path to Qt: saving it failed and ended the
// check, at every check, so no later file ever came.
TEST_F(UpdateCheckTest, ANameStartingWithAColonIsRefusedAndTheFilesAfterItStillCome)
{
    // The file for the first name is not offered, so even an attempt to fetch it would fail and
    // set the failure text that is expected to be empty.
    announce(u"020007\tx\t:first.exe\n020008\tx\tsecond.exe\n"_qs);
    offer(u"second.exe"_qs, "2");
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.failure, QString());
    EXPECT_EQ(result.downloaded, QStringList{u"second.exe"_qs});
    EXPECT_EQ(result.skipped, QStringList{u":first.exe"_qs});
    EXPECT_TRUE(Says(result, u"ファイル名として使えないため保存しません: :first.exe"_qs))
        << qPrintable(result.refused.join(u'\n'));
}

// A server that stops sending was told as Qt's "Operation canceled", with a warning of a
// device not open; the check says in Japanese what it asked of whom and why it stopped.
TEST_F(UpdateCheckTest, AServerThatFallsSilentIsToldInJapanese)
{
    const test::SlowHttpServer silent(30);  // one byte, then nothing for half a minute
    UpdateLimits limits;
    // The message below speaks of 1 second, so a limit of 300 ms is not told as 0 seconds.
    limits.transferTimeoutMs = 300;
    // The message handler must be a plain function pointer, so the lambda can capture nothing and
    // reaches the list only because it is static. For the same reason the list is cleared first:
    // it keeps its contents if the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    const UpdateCheckResult result = RunUpdateCheck(silent.address(), u"020006"_qs, folder(), nullptr, limits);
    // The earlier handler goes back before any expectation runs, so later messages of this process
    // are not collected here.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(result.failure.startsWith(silent.address() + u"/yorukana/softver.php から受け取れません: サーバから 1 秒のあいだ何も届かない"))
        << qPrintable(result.failure);
    // Qt's own text may still appear, but only in parentheses after the Japanese reason.
    EXPECT_TRUE(result.failure.endsWith(u"(Operation canceled)"_qs)) << qPrintable(result.failure);
    EXPECT_TRUE(warnings.filter(u"not open"_qs).isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST_F(UpdateCheckTest, RunsOnItsOwnThread)
{
    announce(u"020007\tx\tthreaded.exe\n"_qs);
    offer(u"threaded.exe"_qs, "t");
    // The object hides the fixture's check() in this test; the work is started with start() and
    // its end is polled with hasEnded().
    TGetVersion check;
    check.start(server.address(), u"020006"_qs, folder());
    const QDeadlineTimer deadline(60000);
    // Processing events while waiting lets anything the thread posts here be delivered. The
    // deadline of 60 seconds turns a check that never ends into a failed test instead of a hang.
    while (!check.hasEnded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // result() is read only after this assertion has shown that the thread is done.
    ASSERT_TRUE(check.hasEnded());
    EXPECT_EQ(check.result().failure, QString());
    EXPECT_EQ(check.result().downloaded, QStringList{u"threaded.exe"_qs});
    EXPECT_EQ(UpdateRows().size(), 1u) << "the thread's rows are committed for everyone";
}

TEST_F(UpdateCheckTest, CommandLineChecksOnce)
{
    // The command line runs as a separate program on the same data, so this process closes the
    // store first and opens it again before reading rows.
    CloseStore();
    const QString data = QFileInfo(store.path()).absolutePath();
    // Versions this high are meant to be newer than the one the program reports for itself, since
    // no version is passed on the command line.
    announce(u"990001\tx\tcli.exe\n990002\tx\tterm\x1b]0;title\a.exe\n"_qs);
    offer(u"cli.exe"_qs, "c");
    // Without a server address the command has nothing to ask and must end with exit code 1.
    const test::CliResult unset = test::RunCli({u"--data-dir"_qs, data, u"update-check"_qs});
    EXPECT_EQ(unset.exitCode, 1) << qPrintable(unset.err);

    const test::CliResult run =
        test::RunCli({u"--data-dir"_qs, data, u"--update-server"_qs, server.address(), u"update-check"_qs});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.out.contains(u"追加: 990001\tx\tcli.exe"_qs)) << qPrintable(run.out);
    EXPECT_TRUE(run.out.contains(u"ダウンロード: "_qs)) << qPrintable(run.out);
    // What was refused is said, and no escape sequence reaches the terminal.
    EXPECT_TRUE(run.err.contains(u"制御文字を含む行は記録しません: 990002?x?term?]0;title?.exe"_qs))
        << qPrintable(run.err);
    EXPECT_FALSE(run.out.contains(u'\x1b') || run.err.contains(u'\x1b'));
    // No folder is passed to the command, so the file is looked for in UpdateFolder() and not in
    // the fixture's folder().
    EXPECT_EQ(FileBytes(UpdateFolder() + u"cli.exe"), QByteArray("c"));
    OpenStore(store.path());
    // Only 990001 became a row; the line of 990002 was refused for its control characters.
    EXPECT_EQ(UpdateRows().size(), 1u);
}

}  // namespace
