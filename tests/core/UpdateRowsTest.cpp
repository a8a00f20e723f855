// Update rows: which are marked applied at start-up and which still wait for the user.

#include "platform/ProgramVersion.h"
#include "store/Store.h"
#include "support/TestHome.h"
#include "update/UpdateRows.h"

#include <gtest/gtest.h>

#include <optional>

using namespace yorukana;

namespace {

// Puts rows straight into the settings table and checks how marking and counting treat them,
// without a server or a download. Marking compares each row's version with the program's as plain
// text, and counting looks only at the applied flag in int1. Both must leave alone the rows that
// share the table under another key1. The last two tests need no store: one marks while none is
// open, the other checks the six-digit text that makes comparing versions as text work.
class UpdateRowsTest : public ::testing::Test {
protected:
    test::TempStore store;

    // An absent version is stored as null, which SQL compares differently from empty text.
    static void AddRow(int key1, int key2, int int1, const std::optional<QString>& version)
    {
        Query q;
        q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
        q.add(u"values (:key1, :key2, :int1, 0, 0, :str1, '', :file)"_qs);
        q.bind(u":key1"_qs, key1);
        q.bind(u":key2"_qs, key2);
        q.bind(u":int1"_qs, int1);
        if (version)
            q.bind(u":str1"_qs, *version);
        else
            q.bindNull(u":str1"_qs);
        q.bind(u":file"_qs, QString(u"update" + QString::number(key2) + u".exe"));
        q.execute();
    }
    // Expects the row to exist, since it reads the first result without checking for the end.
    static int Applied(int key1, int key2)
    {
        Query q;
        q.add(u"select int1 from CommonTBL where key1 = :key1 and key2 = :key2"_qs);
        q.bind(u":key1"_qs, key1);
        q.bind(u":key2"_qs, key2);
        q.open();
        return int(q.integer(0));
    }
};

TEST_F(UpdateRowsTest, MarksRowsNotNewerThanTheVersion)
{
    struct Case {
        std::optional<QString> version;
        int expected;
        const char* why;
    } const cases[] = {
        {u"020099"_qs, 1, "older"},
        {u"020100"_qs, 1, "equal counts as applied"},
        {u"020101"_qs, 0, "newer stays pending"},
        {u"030000"_qs, 0, "newer major"},
        {u"0201"_qs, 1, "a prefix sorts first as text"},
        {u"0201000"_qs, 0, "longer sorts after as text"},
        {u""_qs, 1, "empty text is not greater"},
        {std::nullopt, 0, "no version compares as nothing"},
    };
    // Rows are numbered in the order of the cases, so a case's position in the array is also its
    // key2 when the flags are read back.
    int key2 = 0;
    for (const Case& c : cases)
        AddRow(kUpdateRowKey, key2++, 0, c.version);
    AddRow(100, 1, 0, u"000000"_qs);  // a server settings row is never touched

    ASSERT_TRUE(MarkAppliedUpdates(u"020100"_qs));
    for (const Case& c : cases)
        EXPECT_EQ(Applied(kUpdateRowKey, int(&c - cases)), c.expected) << c.why;
    EXPECT_EQ(Applied(100, 1), 0);
}

TEST_F(UpdateRowsTest, ComparesBytesNotLetters)
{
    AddRow(kUpdateRowKey, 0, 0, u"Z"_qs);  // 0x5A: below '_' as bytes, above it as 'z'
    // This row catches folding to upper case, where "a" would become 0x41, fall below "_" and be
    // marked.
    AddRow(kUpdateRowKey, 1, 0, u"a"_qs);  // 0x61: above '_' either way
    ASSERT_TRUE(MarkAppliedUpdates(u"_"_qs));
    EXPECT_EQ(Applied(kUpdateRowKey, 0), 1);
    EXPECT_EQ(Applied(kUpdateRowKey, 1), 0);
}

TEST_F(UpdateRowsTest, AppliedRowsStayApplied)
{
    // The version is far newer than the program's, so marking must only ever set the flag and not
    // clear it.
    AddRow(kUpdateRowKey, 0, 1, u"990000"_qs);
    ASSERT_TRUE(MarkAppliedUpdates(u"020100"_qs));
    EXPECT_EQ(Applied(kUpdateRowKey, 0), 1);
}

TEST_F(UpdateRowsTest, PendingCountsOnlyUnappliedUpdateRows)
{
    EXPECT_EQ(PendingUpdateCount(), 0);
    AddRow(kUpdateRowKey, 0, 0, u"990000"_qs);
    AddRow(kUpdateRowKey, 1, 0, u"990001"_qs);
    AddRow(kUpdateRowKey, 2, 1, u"010000"_qs);
    // These two have a zero flag as well, so only their key1 keeps them out of the count.
    AddRow(100, 1, 0, {});
    AddRow(100, 2, 0, {});
    EXPECT_EQ(PendingUpdateCount(), 2);
}

TEST(UpdateRows, MarkingWithoutAStoreFailsQuietly)
{
    // Holds only if the tests before this one have closed their stores.
    ASSERT_FALSE(StoreIsOpen());
    EXPECT_FALSE(MarkAppliedUpdates(u"020100"_qs));
}

// Each number is padded to two digits, so text order matches number order: 2.1.3 gives "020103",
// which sorts before "101112".
TEST(ProgramVersion, SixDigitsTwoPerNumber)
{
    struct Case {
        ProgramVersion version;
        const char* text;
    } const cases[] = {
        {{2, 1, 3, 7}, "020103"},
        {{2, 0, 6, 0}, "020006"},
        {{10, 11, 12, 99}, "101112"},  // the build number takes no part
        {{0, 0, 0, 0}, "000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramVersionText(c.version), QString::fromLatin1(c.text));
}

}  // namespace
