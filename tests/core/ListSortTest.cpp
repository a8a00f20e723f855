/*
 * Checks how list cells are ordered, which direction a header click chooses and how text is cut to
 * a CP932 byte limit. Each comparison runs on the two texts, on the texts swapped and on sort keys
 * built from them, so both routes must agree. The header steps share one state and must run in
 * order.
 */
#include "mainwindow/ListSort.h"
#include "platform/Cp932Limit.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

int Sign(int n)
{
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    int expected;  // sign
    const char* fault;
};

TEST(CompareListText, AsciiCaseIgnoredOtherCharactersByCp932Bytes)
{
    // The two trail-byte cases catch folding in either direction. ア is 83 41 and ゼ is 83 5B:
    // folding 41 to 61 would move ア after ゼ. ヂ is 83 61: folding 61 to 41 would move it before ゼ.
    const CompareCase cases[] = {
        {u"10", u"9", -1, "numbers compare as text"},
        {u"1,000", u"999", -1, "counter cells compare as text"},
        {u"abc", u"ABC", 0, "ASCII case is ignored"},
        {u"abc", u"ABD", -1, "ASCII case is ignored while ordering"},
        {u"Mail", u"mail2", -1, "a prefix sorts first"},
        {u"", u"a", -1, "empty text sorts first"},
        {u"あ", u"ア", -1, "hiragana 82A0 before katakana 8341"},
        {u"ア", u"亜", -1, "katakana 8341 before kanji 889F"},
        {u"亜", u"ｱ", -1, "half-width katakana B1 after every double-byte lead below it"},
        {u"山", u"川", -1, "kanji by code, not by reading"},
        {u"ア", u"ゼ", -1, "trail byte 41 must not be folded like the letter A"},
        {u"ゼ", u"ヂ", -1, "trail byte 61 must not be folded like the letter a"},
        {u"2024/04/05", u"2024/12/01", -1, "dates as yyyy/mm/dd sort by time"},
        {u"Ａ", u"ａ", -1, "full-width letters are not ASCII: compared by bytes"},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(Sign(CompareListText(QStringView(c.a), QStringView(c.b))), c.expected) << c.fault;
        EXPECT_EQ(Sign(CompareListText(QStringView(c.b), QStringView(c.a))), -c.expected) << c.fault << " (swapped)";
        EXPECT_EQ(Sign(CompareListKeys(ListSortKey(QStringView(c.a)), ListSortKey(QStringView(c.b)))), c.expected)
            << c.fault << " (keys)";
    }
}

TEST(HeaderSortState, AscendingFirstThenDescendingAnotherColumnStartsAgain)
{
    struct Step {
        int column;
        Qt::SortOrder expected;
    };
    // Column 0 is left ascending before column 1 is clicked. Its return must give ascending again,
    // where a direction remembered per column would give descending.
    const Step steps[] = {
        {0, Qt::AscendingOrder},  {0, Qt::DescendingOrder}, {0, Qt::AscendingOrder},
        {1, Qt::AscendingOrder},  {1, Qt::DescendingOrder}, {0, Qt::AscendingOrder},
        {2, Qt::AscendingOrder},
    };
    HeaderSortState state;
    EXPECT_EQ(state.column(), -1);
    for (const Step& s : steps) {
        EXPECT_EQ(state.click(s.column), s.expected) << "click on " << s.column;
        EXPECT_EQ(state.column(), s.column);
    }
    // Column 2 was just clicked once, so without the reset this second click would give
    // descending.
    state.reset();
    EXPECT_EQ(state.click(2), Qt::AscendingOrder) << "a list read again forgets the arrow";
}

TEST(TruncateToCp932Bytes, CutsBetweenCharactersAtTheByteLimit)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // no CP932 form: one "?" byte
    struct Case {
        QString text;
        qsizetype bytes;
        QString expected;
        const char* fault;
    };
    // With limit 5, 山田 takes 4 bytes and 太 would make 6, so the cut falls at 4. The two emoji are
    // four UTF-16 units but only 2 bytes.
    const Case cases[] = {
        {u"abcdef"_qs, 4, u"abcd"_qs, "ASCII is one byte each"},
        {u"山田太郎"_qs, 5, u"山田"_qs, "a double-byte character is not split"},
        {u"a山"_qs, 2, u"a"_qs, "a kanji that does not fit is left out"},
        {u"ｱｲｳ"_qs, 2, u"ｱｲ"_qs, "half-width katakana is one byte"},
        {emoji + emoji + u"x", 2, emoji + emoji, "a surrogate pair counts as one byte and stays whole"},
        {u"短い"_qs, 64, u"短い"_qs, "text under the limit is unchanged"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateToCp932Bytes(c.text, c.bytes), c.expected) << c.fault;
}

}  // namespace
