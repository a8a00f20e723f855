/*
 * Starts the command line program as a process of its own and checks what a user meets first:
 * init, help, usage errors and the place of the preferences. The init tests look at the folder
 * between runs and open the store themselves to plant or count rows, closing it before the next
 * command. The exit codes follow one scheme here: 0 for success and help, 1 for a failure while
 * working, 2 for a command line that is not understood. Tests that create data do so in a
 * temporary folder.
 */
#include "store/Store.h"

#include "support/Cli.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

TEST(InitCommand, CreatesFoldersAndStoreAndNeverTouchesAnExistingOne)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_qs);
    test::CliResult first = test::RunCli({u"--data-dir"_qs, data, u"init"_qs});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(QDir(data + u"/sign").exists());
    EXPECT_TRUE(QDir(data + u"/where").exists());

    OpenStore(data + u"/Yorukana.db");
    // This row is the mark of the first store. A store made afresh by a later init would have no
    // magazine, and the count at the end would be 0.
    ExecuteSql(u"insert into Magzine (MagIdx, MagName) values (1, 'kept')"_qs);
    CloseStore();

    // The option stands after the command this time; both places are accepted. A plain init
    // refuses an existing store, while with --if-missing it is a success that changes nothing.
    test::CliResult second = test::RunCli({u"init"_qs, u"--data-dir"_qs, data});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains(u"すでに")) << second.err.toStdString();
    EXPECT_EQ(test::RunCli({u"init"_qs, u"--if-missing"_qs, u"--data-dir"_qs, data}).exitCode, 0);

    OpenStore(data + u"/Yorukana.db");
    EXPECT_EQ(SelectInteger(u"select count(*) from Magzine"_qs), 1) << "the existing store keeps its rows";
    CloseStore();
}

// A disk that fills while the store is made (here: a file size limit) used to leave a
// half-made store that the next init then refused to replace.
TEST(InitCommand, AFailedInitLeavesNoHalfMadeStore)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_qs);
    QProcess limited;
    // Ignoring XFSZ is inherited through exec, so a write beyond the limit of 4 KiB returns an
    // error to the program instead of killing it. The arguments after the script become $0, the
    // program, and $1, the data folder. With exec the program replaces the shell, and the exit
    // code read below is its own.
    limited.start(u"/bin/bash"_qs, {u"-c"_qs, u"trap '' XFSZ; ulimit -f 4; exec \"$0\" --data-dir \"$1\" init"_qs,
                                    QStringLiteral(YORUKANA_CLI_PATH), data});
    ASSERT_TRUE(limited.waitForFinished(60000));
    EXPECT_EQ(limited.exitCode(), 1) << limited.readAllStandardError().toStdString();
    // Only files are looked for; folders made before the failure may remain.
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty()) << QDir(data).entryList(QDir::Files).join(u' ').toStdString();

    // The same folder without the limit: init has to succeed where the failed one stopped.
    test::CliResult again = test::RunCli({u"--data-dir"_qs, data, u"init"_qs});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    OpenStore(data + u"/Yorukana.db");
    CloseStore();
}

TEST(CliConventions, UnknownCommandIsAUsageError)
{
    test::CliResult r = test::RunCli({u"no-such-command"_qs});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"不明なコマンド")) << r.err.toStdString();
}

// Help goes to standard output with exit 0, in every spelling a user tries.
TEST(CliConventions, HelpPrintsUsageOnStandardOutput)
{
    // The expected piece is one that belongs to the topic, such as --owner for magazine add, so a
    // general help text in its place would be noticed.
    const struct {
        QStringList arguments;
        const char16_t* expected;  // a piece of the text
    } cases[] = {
        {{u"help"_qs}, u"init"},
        {{u"--help"_qs}, u"member"},
        {{u"help"_qs, u"member"_qs}, u"--magazine"},
        {{u"member"_qs, u"--help"_qs}, u"--magazine"},
        {{u"magazine"_qs, u"add"_qs, u"--help"_qs}, u"--owner"},
        {{u"init"_qs, u"--help"_qs}, u"init"},
    };
    for (const auto& c : cases) {
        test::CliResult r = test::RunCli(c.arguments);
        EXPECT_EQ(r.exitCode, 0) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf16(c.expected))) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

}  // namespace

namespace {

// With a named data folder the preferences used to land in the user's own file, so the
// column layout of magazine 1 of one store was applied to magazine 1 of another.
TEST(CliConventions, PreferencesLiveBesideANamedDataFolder)
{
    QTemporaryDir dir;
    const QString one = dir.filePath(u"one"_qs), two = dir.filePath(u"two"_qs);
    const QString userFile = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/quenlit/DiviRidozave2.conf";
    // Removed beforehand, so that finding it at the end can only mean that one of these runs wrote
    // it.
    QFile::remove(userFile);
    for (const QString& data : {one, two})
        ASSERT_EQ(test::RunCli({u"--data-dir"_qs, data, u"init"_qs}).exitCode, 0);
    test::CliResult added = test::RunCli({u"--data-dir"_qs, one, u"magazine"_qs, u"add"_qs, u"--name"_qs, u"A"_qs,
                                          u"--owner"_qs, u"o"_qs, u"--address"_qs, u"o@example.jp"_qs});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // Adding the magazine is what writes the preferences. The second folder has seen nothing but
    // init and has no such file.
    EXPECT_TRUE(QFile::exists(one + u"/DiviRidozave2.conf"));
    EXPECT_FALSE(QFile::exists(two + u"/DiviRidozave2.conf"));
    EXPECT_FALSE(QFile::exists(userFile));
}

TEST(CliConventions, AMissingStoreSaysHowToCreateOne)
{
    QTemporaryDir dir;
    // The folder was never created. The message has to name the command that makes a store, not
    // just report a failure.
    test::CliResult r = test::RunCli({u"--data-dir"_qs, dir.filePath(u"none"_qs), u"magazine"_qs, u"list"_qs});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"yorukana-cli init")) << r.err.toStdString();
}

}  // namespace
