// yorukana-cli encode: what it prints is what goes on the wire.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the built command-line program as a child process and compares its raw standard output and
// exit code with expected bytes. RunCli passes arguments and input and returns a CliRun, whose
// QByteArray lets CR, LF and escapes reach the comparison undecoded. One test walks a table of
// encodings that must succeed, the other a list of calls that must be refused.
struct CliRun {
    int exitCode;
    QByteArray out;
};

CliRun RunCli(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess cli;
    cli.start(QStringLiteral(YORUKANA_CLI_PATH), arguments);
    cli.waitForStarted();
    cli.write(input);
    // Gives the program end of file once the input is written; a command reading standard input
    // would otherwise wait for more, and the wait below has no time limit.
    cli.closeWriteChannel();
    cli.waitForFinished(-1);
    return {cli.exitCode(), cli.readAllStandardOutput()};
}

}  // namespace

TEST(EncodeCommandTest, PrintsTheWireForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf8File = dir.filePath(u"body-utf8.txt"_qs);
    const QString cp932File = dir.filePath(u"body-cp932.txt"_qs);
    {
        // The inner scope closes both files, flushing them, before the program reads them. One
        // ends in LF, the other in CRLF, yet both must encode alike.
        QFile f(utf8File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(u"日本\n"_qs.toUtf8());
        QFile g(cp932File);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(QByteArray::fromHex("93fa967b0d0a"));
    }

    struct Case {
        QStringList arguments;
        QByteArray input;
        QByteArray out;
        const char* what;
    };
    // GyRCRnxLXBsoQg0K decodes to ESC $ B, 46 7C 4B 5C, ESC ( B, 0D 0A: the JIS codes of 日本
    // between their escapes, then a CRLF that appears even when the input had no line end.
    const Case cases[] = {
        {{u"encode"_qs, u"header"_qs, u"ABC日本"_qs}, {}, "ABC=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\n",
         "UTF-8 argument to a display name"},
        {{u"encode"_qs, u"header"_qs, u"--sjis"_qs}, QByteArray::fromHex("b1de"), "=?ISO-2022-JP?B?GyRCJSIhKxsoQg==?=\n",
         "raw CP932 from standard input"},
        {{u"encode"_qs, u"subject"_qs, u"Hello 日本"_qs}, {}, "Subject: Hello =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\n",
         "the subject field with its name"},
        {{u"encode"_qs, u"subject"_qs, u"¥100 ~ \\"_qs}, {}, "Subject: =?ISO-2022-JP?B?GyhKXBsoQjEwMA==?= ~ \\\r\n",
         "¥ of an argument in JIS X 0201 Roman, \\ and ~ as ASCII"},
        {{u"encode"_qs, u"subject"_qs, u"--sjis"_qs}, QByteArray::fromHex("93fa967b"),
         "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\n", "subject from CP932"},
        {{u"encode"_qs, u"body"_qs, utf8File}, {}, "GyRCRnxLXBsoQg0K\r\n", "UTF-8 body file"},
        {{u"encode"_qs, u"body"_qs, cp932File}, {}, "GyRCRnxLXBsoQg0K\r\n", "CP932 body file"},
        {{u"encode"_qs, u"body"_qs, u"--sjis"_qs}, QByteArray::fromHex("93fa967b"), "GyRCRnxLXBsoQg0K\r\n",
         "body from standard input"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
    }
}

TEST(EncodeCommandTest, RefusesWhatItCannotEncode)
{
    const QStringList refused[] = {
        {u"encode"_qs},
        {u"encode"_qs, u"header"_qs},
        {u"encode"_qs, u"footer"_qs, u"x"_qs},
        {u"encode"_qs, u"subject"_qs, u"a"_qs, u"b"_qs},
        {u"encode"_qs, u"header"_qs, u"--sjis"_qs, u"extra"_qs},
    };
    for (const QStringList& arguments : refused)
        EXPECT_EQ(RunCli(arguments).exitCode, 2) << arguments.join(u' ').toStdString();
    // Any nonzero code will do: the call is well formed and fails on the file, unlike the usage
    // errors above.
    EXPECT_NE(RunCli({u"encode"_qs, u"body"_qs, u"/no/such/file"_qs}).exitCode, 0);
}
