#include "store/Store.h"

#include "support/Cli.h"

#include <QDir>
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
    ExecuteSql(u"insert into Magzine (MagIdx, MagName) values (1, 'kept')"_qs);
    CloseStore();

    test::CliResult second = test::RunCli({u"init"_qs, u"--data-dir"_qs, data});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains(u"already exists")) << second.err.toStdString();
    EXPECT_EQ(test::RunCli({u"init"_qs, u"--if-missing"_qs, u"--data-dir"_qs, data}).exitCode, 0);

    OpenStore(data + u"/Yorukana.db");
    EXPECT_EQ(SelectInteger(u"select count(*) from Magzine"_qs), 1) << "the existing store keeps its rows";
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
