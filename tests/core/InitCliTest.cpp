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

TEST(InitCommand, UnknownCommandIsAUsageError)
{
    test::CliResult r = test::RunCli({u"no-such-command"_qs});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(u"unknown command")) << r.err.toStdString();
}

}  // namespace
