// The sign and insertion commands as a script uses them.

#include "platform/Cp932.h"

#include "support/Cli.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Drives the sign and insertion commands through the built program and checks three things: the
// exit code, the printed text and the bytes left on disk. A test starts with an empty temporary
// folder in which SetUp runs init, and Run puts --data-dir in front of the arguments so that the
// commands share that one store. Steps that must succeed go through Ok, which hands back standard
// output; refusals go through Run, so that their exit code and standard error can be examined.
// File supplies input files, and Signature reads a saved signature past the program, as raw bytes.
class ComposeCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Run({u"init"_qs}).exitCode, 0); }
    QString data() const { return dir.filePath(u"data"_qs); }
    test::CliResult Run(QStringList arguments, const QByteArray& input = {})
    {
        return test::RunCli(QStringList{u"--data-dir"_qs, data()} + arguments, input);
    }
    // A failed step is recorded with its arguments and standard error, but the test goes on, so
    // later checks may fail as a consequence of the first one reported.
    QString Ok(const QStringList& arguments, const QByteArray& input = {})
    {
        const test::CliResult r = Run(arguments, input);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }
    // Writes beside the data folder, not inside it. The bytes reach the disk when f is destroyed
    // on return, before a command is given the path.
    QString File(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray Signature(const QString& name) const
    {
        QFile f(data() + u"/sign/" + name);
        // The marker keeps a missing file distinct from an empty one in a comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(ComposeCliTest, SignSaveWritesCp932WithCrLfAndShowAndListReadItBack)
{
    // UTF-8 with a bare LF goes in; CP932 with CR LF comes out, with no line end added after the
    // last line. The name 通常 gains .txt on the way.
    const QString utf8 = File(u"in.txt"_qs, u"夜加奈 花子\nhttp://example.jp/"_qs.toUtf8());
    EXPECT_EQ(Ok({u"sign"_qs, u"save"_qs, u"通常"_qs, utf8}), u"署名を保存しました: 通常.txt\n");
    EXPECT_EQ(Signature(u"通常.txt"_qs), ToCp932(u"夜加奈 花子\r\nhttp://example.jp/"));
    EXPECT_EQ(Ok({u"sign"_qs, u"show"_qs, u"通常.txt"_qs}), u"夜加奈 花子\r\nhttp://example.jp/");

    // The dash reads standard input. These bytes are CP932 already and must come out unchanged, so
    // save has to accept both encodings.
    Ok({u"sign"_qs, u"save"_qs, u"piped.txt"_qs, u"-"_qs}, ToCp932(u"標準入力\r\n"));
    EXPECT_EQ(Signature(u"piped.txt"_qs), ToCp932(u"標準入力\r\n"));

    QStringList names = Ok({u"sign"_qs, u"list"_qs}).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.takeFirst(), u"署名ファイル"_qs) << "the heading";
    // Sorted after the heading is taken off, so the test does not depend on the order in which the
    // files are listed.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"piped.txt"_qs, u"通常.txt"_qs}));
}

TEST_F(ComposeCliTest, SignSaveAsksBeforeReplacing)
{
    const QString first = File(u"a.txt"_qs, "first");
    const QString second = File(u"b.txt"_qs, "second");
    Ok({u"sign"_qs, u"save"_qs, u"s.txt"_qs, first});
    // The answer n arrives on standard input: exit 1, and the old content stays. With --yes below,
    // no answer is supplied.
    const test::CliResult no = Run({u"sign"_qs, u"save"_qs, u"s.txt"_qs, second}, "n\n");
    EXPECT_EQ(no.exitCode, 1);
    EXPECT_EQ(Signature(u"s.txt"_qs), "first");
    Ok({u"sign"_qs, u"save"_qs, u"s.txt"_qs, second, u"--yes"_qs});
    EXPECT_EQ(Signature(u"s.txt"_qs), "second");
}

TEST_F(ComposeCliTest, SignRefusesNamesOutsideTheFolderAndWrongUsage)
{
    const QString in = File(u"in.txt"_qs, "x");
    const struct {
        QStringList arguments;
        int exitCode;
        const char16_t* message;  // a piece of standard error
    } cases[] = {
        {{u"sign"_qs, u"save"_qs, u"../escape.txt"_qs, in}, 1, u"フォルダ"},
        {{u"sign"_qs, u"save"_qs, u"..\\escape.txt"_qs, in}, 1, u"フォルダ"},
        {{u"sign"_qs, u"save"_qs, u".."_qs, in}, 1, u"使えません"},
        {{u"sign"_qs, u"save"_qs, u"a\tb.txt"_qs, in}, 1, u"制御文字"},
        {{u"sign"_qs, u"show"_qs, u"../Yorukana.db"_qs}, 1, u"フォルダ"},
        {{u"sign"_qs, u"show"_qs, u"missing.txt"_qs}, 1, u""},
        {{u"sign"_qs, u"save"_qs, u"x.txt"_qs, dir.filePath(u"none.txt"_qs)}, 1, u""},
        {{u"sign"_qs, u"save"_qs, u"x.txt"_qs}, 2, u"sign save"},
        {{u"sign"_qs, u"show"_qs}, 2, u"sign show"},
        {{u"sign"_qs}, 2, u"list"},
        {{u"sign"_qs, u"remove"_qs, u"x.txt"_qs}, 2, u"list"},
    };
    for (const auto& c : cases) {
        const test::CliResult r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.message))) << r.err.toStdString();
        // An empty message in the table is contained in any text, so this check is what demands an
        // explanation for those cases.
        EXPECT_FALSE(r.err.isEmpty()) << c.arguments.join(u' ').toStdString();
    }
    // Signatures live in data/sign, so one step up from there is the data folder; the next line
    // looks one level higher still.
    EXPECT_FALSE(QFile::exists(data() + u"/escape.txt"));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"escape.txt"_qs)));
}

TEST_F(ComposeCliTest, InsertionPrintsWhatTheEntryYields)
{
    // The first day of 令和. The 平成 case is 2019-04-30T23:59, one minute before midnight, and also
    // shows that --now takes a T between date and time.
    const QString now = u"2019-05-01 09:05"_qs;
    const struct {
        QStringList arguments;
        const char16_t* out;
    } cases[] = {
        {{u"3"_qs, u"--now"_qs, now}, u"2019年5月1日\n"},
        {{u"4"_qs, u"--now"_qs, now}, u"令和01年5月1日\n"},
        {{u"4"_qs, u"--now"_qs, u"2019-04-30T23:59"_qs}, u"平成31年4月30日\n"},
        {{u"6"_qs, u"--now"_qs, now}, u"(水)\n"},
        {{u"8"_qs, u"--now"_qs, now}, u"9時05分\n"},
        {{u"9"_qs}, u"[member name]\n"},
        {{u"14"_qs}, u"[url]\n"},
        {{u"15"_qs}, u"[unsubscribe]\n"},
        {{u"1"_qs, u"--file"_qs, u"missing.txt"_qs}, u""},
    };
    // Going through Ok also asserts exit 0, so a missing file for entry 1 yields empty text and is
    // no failure.
    for (const auto& c : cases)
        EXPECT_EQ(Ok(QStringList{u"insertion"_qs} + c.arguments), QString::fromUtf16(c.out))
            << c.arguments.join(u' ').toStdString();

    // LF, CR LF and no line end at all in one file: the three come out as CR LF, the last one
    // added.
    const QString file = File(u"three.txt"_qs, ToCp932(u"一\n二\r\n三"));
    EXPECT_EQ(Ok({u"insertion"_qs, u"1"_qs, u"--file"_qs, file}), u"一\r\n二\r\n三\r\n");
    EXPECT_TRUE(Ok({u"insertion"_qs, u"list"_qs}).startsWith(u"番号\t定型文\n1\tファイルから\n2\t署名\n"));
}

TEST_F(ComposeCliTest, InsertionTwoIsTheMagazinesSignature)
{
    Ok({u"sign"_qs, u"save"_qs, u"sig.txt"_qs, File(u"s.txt"_qs, "--\nYorukana")});
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"with"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs,
        u"a@example.jp"_qs, u"--sign"_qs, u"sig.txt"_qs});
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"without"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs,
        u"b@example.jp"_qs});
    // The saved signature has no final line end, yet the inserted text closes with CR LF. A
    // magazine without a signature yields nothing, still with exit 0.
    EXPECT_EQ(Ok({u"insertion"_qs, u"2"_qs, u"--magazine"_qs, u"with"_qs}), u"--\r\nYorukana\r\n");
    EXPECT_EQ(Ok({u"insertion"_qs, u"2"_qs, u"--magazine"_qs, u"without"_qs}), u"");

    // Entry 2 without a magazine is well formed but cannot be answered, hence 1; an absent,
    // unknown or unreadable argument is wrong usage, hence 2.
    const struct {
        QStringList arguments;
        int exitCode;
    } refused[] = {
        {{u"insertion"_qs, u"2"_qs}, 1},
        {{u"insertion"_qs, u"1"_qs}, 2},
        {{u"insertion"_qs, u"16"_qs}, 2},
        {{u"insertion"_qs, u"x"_qs}, 2},
        {{u"insertion"_qs}, 2},
        {{u"insertion"_qs, u"3"_qs, u"--now"_qs, u"yesterday"_qs}, 2},
    };
    for (const auto& c : refused) {
        const test::CliResult r = Run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}

}  // namespace
