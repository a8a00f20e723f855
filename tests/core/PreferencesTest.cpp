/*
 * Checks that a preference answers with no value when its name is absent or holds the wrong kind,
 * and that the text of a member order turns into columns and back. An item is a key, a colon and a
 * mark, ended by a comma; known keys marked 1 become columns in the order written.
 */
#include "store/Preferences.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Joined keys make order and repeats visible in one comparison.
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
    p.sync();
    // A second object reads the value after sync(), so it does not depend on what p holds in
    // memory.
    EXPECT_EQ(Preferences().text(u"MemberOrder3"_qs), u"M:1,") << "values survive into a new reader";
}

TEST(MemberOrder, NameFollowsTheMagazineNumber)
{
    EXPECT_EQ(MemberOrderName(3), u"MemberOrder3");
    EXPECT_EQ(MemberOrderName(-1), u"MemberOrder-1");
}

TEST(MemberOrder, ColumnsFromText)
{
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
    // All 40 items are valid and shown, so only the limit shortens the list; the surplus is
    // dropped without an error.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"A:1,";
    EXPECT_EQ(MemberColumnsFromOrder(text).size(), kMaxMemberColumns);
}

TEST(MemberOrder, FormatWritesEveryItem)
{
    // Parsing keeps hidden items too: the default order has one item for each kind of column,
    // though it shows only M and A.
    const QList<MemberOrderItem> items = ParseMemberOrder(QString::fromLatin1(kDefaultMemberOrder));
    ASSERT_EQ(items.size(), kMemberColumnKinds);
    EXPECT_EQ(FormatMemberOrder(items), QString::fromLatin1(kDefaultMemberOrder));
}

}  // namespace
