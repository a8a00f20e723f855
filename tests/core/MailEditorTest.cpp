// The mail editor's measures: ruler, editor width, the body's length and the stored
// display width.

#include "compose/MailEditor.h"
#include "store/Preferences.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Checks the editor's measuring functions against hand-computed values, then the stored column
// count against the preference store. Widths are counted in full-width columns, so each column
// takes two half-width characters in both the ruler and the pixel width. Only the last test
// touches shared state, and it removes its key before and after.
TEST(MailEditorTest, RulerHasADigitEveryTenColumnsAndWrapsFromNineToZero)
{
    EXPECT_EQ(BuildRuler(0), u"");
    EXPECT_EQ(BuildRuler(5), u"0---------");

    const QString forty = BuildRuler(40);
    EXPECT_EQ(forty.size(), 80);
    EXPECT_EQ(forty, u"0---------1---------2---------3---------4---------5---------6---------7---------");

    const QString widest = BuildRuler(128);
    // Fatal, because the index 250 below must lie inside the string. That position holds digit 5:
    // 250 / 10 = 25, and only the last digit is kept.
    ASSERT_EQ(widest.size(), 256);
    EXPECT_EQ(widest.mid(90, 11), u"9---------0") << "the decades wrap from 9 to 0";
    EXPECT_EQ(widest[250], u'5');
    EXPECT_EQ(widest.mid(250), u"5-----") << "the last digit is followed by five dashes";

    EXPECT_EQ(BuildRuler(-3), u"") << "a hand-edited negative width shows no ruler";
}

TEST(MailEditorTest, EditorWidthIsTheColumnsAndOneSpareOrTheWholeArea)
{
    // The wanted width is charWidth * (2 * columns + 1), so 40 columns at 8 pixels need 8 * 81 =
    // 648. The area is filled only when it is smaller than that: 648 still fits, 647 does not.
    const struct {
        int columns, charWidth, available;
        EditorWidth expected;
        const char* what;
    } cases[] = {
        {40, 8, 1000, {8 * 81, false}, "fits: 80 columns and one spare"},
        {40, 8, 648, {648, false}, "exactly fits"},
        {40, 8, 647, {647, true}, "one pixel short: the whole area"},
        {0, 8, 500, {8, false}, "width 0: one half-width column"},
        {128, 8, 1000, {1000, true}, "128 is wider than the window allows"},
        {80, 7, 2000, {7 * 161, false}, "another font"},
        {2000000000, 8, 1000, {1000, true}, "a huge stored width does not overflow"},
    };
    for (const auto& c : cases) {
        const EditorWidth w = EditorClientWidth(c.columns, c.charWidth, c.available);
        EXPECT_EQ(w.pixels, c.expected.pixels) << c.what;
        EXPECT_EQ(w.fillsArea, c.expected.fillsArea) << c.what;
    }
}

TEST(MailEditorTest, BodyLengthCountsShiftJisBytesAndTwoPerLineBreak)
{
    // Four digits and three breaks of different kinds give 4 + 3 * 2 = 10.
    const struct {
        QString body;
        qsizetype bytes;
        const char* what;
    } cases[] = {
        {u""_qs, 0, "empty"},
        {u"あa\r\n"_qs, 5, "full-width, half-width, CR LF"},
        {u"あa\n"_qs, 5, "the editor's LF counts as the CR LF it stands for"},
        {u"あa\r"_qs, 5, "a lone CR too"},
        {u"ｱ"_qs, 1, "half-width katakana is one byte"},
        {u"1\r\n2\n3\r4"_qs, 10, "mixed line ends"},
        {u"\n\n"_qs, 4, "two empty lines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyLength(c.body), c.bytes) << c.what;
    EXPECT_EQ(BodyLengthText(u"あa\r\n"), u"5 文字");
}

TEST(MailEditorTest, ColumnSizeIsAbsentUntilStoredAndZeroIsAWidth)
{
    // A value left in the store would make the absent check fail.
    OpenPreferenceStore()->remove(u"ColumnSize"_qs);
    EXPECT_FALSE(StoredColumnSize());
    StoreColumnSize(80);
    EXPECT_EQ(StoredColumnSize(), 80);
    StoreColumnSize(0);
    EXPECT_EQ(StoredColumnSize(), 0) << "0 is a width, not an absent value";
    OpenPreferenceStore()->remove(u"ColumnSize"_qs);
}

}  // namespace
