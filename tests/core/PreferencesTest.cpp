/*
 * Checks how preference values are read and written, which file they land in, and how the text of
 * a MemberOrder value becomes the columns of the member list. The file test runs the command line
 * with its own data and configuration folders, then opens the written files with QSettings. The
 * order tests need no file: they turn text into columns or items and compare the result. In that
 * text each item is a key, a colon and a show mark, ended by a comma.
 */
#include "store/Preferences.h"
#include "support/Cli.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Joins the column keys with commas, so an expected list can be written as plain text such as
// "U,M".
QString Keys(const QList<MemberColumn>& columns)
{
    QStringList keys;
    for (MemberColumn c : columns)
        keys << MemberColumnKey(c);
    return keys.join(u',');
}

TEST(Preferences, AbsentAndWrongKindValuesAreAbsent)
{
    Preferences p;
    EXPECT_FALSE(p.exists(u"NoSuchValue"_qs));
    EXPECT_FALSE(p.integer(u"NoSuchValue"_qs).has_value());
    EXPECT_FALSE(p.text(u"NoSuchValue"_qs).has_value());

    p.setText(u"Width"_qs, u"wide"_qs);
    EXPECT_FALSE(p.integer(u"Width"_qs).has_value()) << "text where an integer is expected counts as absent";
    p.setInteger(u"left"_qs, -32000);
    EXPECT_EQ(p.integer(u"left"_qs), -32000) << "no range check";
    p.setText(u"MemberOrder3"_qs, u"M:1,"_qs);
    // Comes before the second Preferences object is made, so that the new reader finds the text
    // already written.
    p.sync();
    EXPECT_EQ(Preferences().text(u"MemberOrder3"_qs), u"M:1,") << "values survive into a new reader";
}

// The desktop program started without --data-dir and the command line started with the
// default data folder named wrote two different files. The file follows the data folder
// alone: the default one, however named, keeps ~/.config/quenlit/DiviRidozave2.conf;
// another keeps DiviRidozave2.conf beside its store.
TEST(PreferencesFile, ChosenByTheDataFolderAlone)
{
    QTemporaryDir home;
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("YORUKANA_DATA_DIR")};
    // Qt derives the user's data and configuration folders from these two variables, so the
    // default folder and the user's file both fall inside the temporary home.
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_qs).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_qs).toUtf8());
    qunsetenv("YORUKANA_DATA_DIR");
    const QString defaultData = home.filePath(u"data/quenlit/Yorukana2"_qs);
    const QString other = home.filePath(u"other"_qs);
    const QString link = home.filePath(u"link"_qs);
    // The folder has to exist before the link is made to it, or the link would point at nothing.
    ASSERT_TRUE(QDir().mkpath(defaultData));
    ASSERT_TRUE(QFile::link(defaultData, link));
    const auto run = [](const QStringList& arguments) {
        const test::CliResult r = test::RunCli(arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    const auto addMagazine = [&](const QStringList& folder, const QString& name) {
        run(folder + QStringList{u"magazine"_qs, u"add"_qs, u"--name"_qs, name, u"--owner"_qs, u"o"_qs,
                                 u"--address"_qs, u"p@example.jp"_qs});
    };
    run({u"init"_qs});  // as the desktop program's installer step runs it: no folder named
    addMagazine({u"--data-dir"_qs, defaultData}, u"一"_qs);
    // A link plus a trailing slash: the path differs as text from the default folder but leads to
    // the same place, so comparing the two strings would not be enough.
    addMagazine({u"--data-dir"_qs, link + u"/"}, u"二"_qs);
    // This folder has a store of its own, where numbering starts again. Its first magazine is
    // number 1 and writes MemberOrder1, a name that the user's file holds as well.
    run({u"--data-dir"_qs, other, u"init"_qs});
    addMagazine({u"--data-dir"_qs, other}, u"三"_qs);

    // Opened only after all the commands have run, because QSettings reads the file when it is
    // constructed.
    const QSettings user(home.filePath(u"config/quenlit/DiviRidozave2.conf"_qs), QSettings::IniFormat);
    EXPECT_TRUE(user.contains(u"MemberOrder1"_qs)) << "the default folder named by --data-dir wrote elsewhere";
    EXPECT_TRUE(user.contains(u"MemberOrder2"_qs)) << "the default folder through a link wrote elsewhere";
    EXPECT_FALSE(QFile::exists(defaultData + u"/DiviRidozave2.conf"));
    const QSettings beside(other + u"/DiviRidozave2.conf", QSettings::IniFormat);
    EXPECT_TRUE(beside.contains(u"MemberOrder1"_qs)) << "another data folder shares the user's file";
    EXPECT_FALSE(user.contains(u"MemberOrder3"_qs));

    // Same order as in saved, since the loop pairs the two arrays by index.
    const char* names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "YORUKANA_DATA_DIR"};
    for (int i = 0; i < 3; ++i)
        qputenv(names[i], saved[i]);
}

TEST(MemberOrder, NameFollowsTheMagazineNumber)
{
    EXPECT_EQ(MemberOrderName(3), u"MemberOrder3");
    EXPECT_EQ(MemberOrderName(-1), u"MemberOrder-1");
}

TEST(MemberOrder, ColumnsFromText)
{
    // An item counts only once its comma is reached, and it is shown only if the character right
    // after the colon is "1". So "M:10," shows M, while "A:2," shows nothing.
    struct Case {
        const char* text;
        const char* columns;
        const char* why;
    } cases[] = {
        {kDefaultMemberOrder, "M,A", "a new magazine shows name and address"},
        {"U:1,M:1,", "U,M", "order of the items is the order of the columns"},
        {"M:1,A:1", "M", "text after the last comma is not an item"},
        {"M:0,A:1,X:1,S:1,", "A,S", "hidden items and unknown keys add nothing"},
        {"M:1,M:1,", "M,M", "a key may come twice"},
        {"M:10,A:2,", "M", "only the character right after the colon counts"},
        {"M,A:1,", "A", "an item without a colon is not shown"},
        {"", "", "no items"},
        {"F1:1,F2:1,F3:1,C1:1,C2:1,D1:1,D2:1,", "F1,F2,F3,C1,C2,D1,D2", "user fields"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keys(MemberColumnsFromOrder(QString::fromUtf8(c.text))), QString::fromUtf8(c.columns)) << c.why;
}

TEST(MemberOrder, AtMostThirtyTwoColumns)
{
    QString text;
    // Repeating one key is enough to pass the limit, since repeated keys are kept. The 40 items
    // are cut to kMaxMemberColumns.
    for (int i = 0; i < 40; ++i)
        text += u"A:1,";
    EXPECT_EQ(MemberColumnsFromOrder(text).size(), kMaxMemberColumns);
}

TEST(MemberOrder, FormatWritesEveryItem)
{
    // Parsing keeps hidden items as well: the default text shows only M and A, yet gives one item
    // for each of the kMemberColumnKinds. Formatting must write the hidden ones back, or the text
    // would not come out the same.
    const QList<MemberOrderItem> items = ParseMemberOrder(QString::fromLatin1(kDefaultMemberOrder));
    ASSERT_EQ(items.size(), kMemberColumnKinds);
    EXPECT_EQ(FormatMemberOrder(items), QString::fromLatin1(kDefaultMemberOrder));
}

}  // namespace
