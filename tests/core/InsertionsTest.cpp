// The insertion list: the texts its entries yield, the eras at their boundaries, where an
// insertion goes in the body, and how a file's text is read for insertion.

#include "compose/Insertions.h"
#include "platform/Cp932.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Checks the entries of the insertion list from their labels to the text they put into a body. The
// moment is passed to InsertionText as an argument, built by At, so the expected dates and times
// do not depend on the clock. InsertAt is tested by itself with caret positions inside and outside
// the body. The file tests write bytes into a temporary folder with WriteFile and compare what
// ReadTextForInsertion makes of them.
QDateTime At(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Reports a failure without leaving the test, as googletest's ASSERT needs a function without a
// return value. The file is closed when the function returns, so its bytes are written out before
// the caller reads the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

TEST(InsertionsTest, LabelsAreTheEntriesInListOrderAndNameTheirEntries)
{
    const QStringList labels = InsertionLabels();
    // Stops here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(labels.size(), kInsertionEntries);
    EXPECT_EQ(labels.first(), u"ファイルから");
    EXPECT_EQ(labels[3], u"日付 - 年号yy年mm月dd日");
    EXPECT_EQ(labels[7], u"時間 - hh時mm分");
    EXPECT_EQ(labels[13], u"url");
    EXPECT_EQ(labels.last(), u"配信停止の案内");
    for (int i = 0; i < labels.size(); ++i) {
        // The list counts from 0 and the entries from 1, so labels[3] belongs to entry 4. Entry 0
        // and the one after the last are therefore no entries.
        EXPECT_EQ(InsertionEntryFromLabel(labels[i]), InsertionEntryAt(i + 1)) << labels[i].toStdString();
    }
    EXPECT_FALSE(InsertionEntryFromLabel(u"署名 "_qs)) << "labels compare as whole strings";
    EXPECT_FALSE(InsertionEntryFromLabel(u""_qs)) << "no selection is no entry";
    EXPECT_FALSE(InsertionEntryAt(0));
    EXPECT_FALSE(InsertionEntryAt(kInsertionEntries + 1));
}

// 5 April 2004 was a Monday; 9:05 shows the hour without and the minutes with a zero.
TEST(InsertionsTest, EntriesYieldTheirTextOnFiveAprilTwoThousandFourAtNineOFive)
{
    const QDateTime now = At(2004, 4, 5, 9, 5);
    // The member's values stay tokens in brackets, since a body is written once for all its
    // recipients. The last two entries take their text from further arguments, which are left out
    // here.
    const struct {
        InsertionEntry entry;
        const char16_t* text;
    } cases[] = {
        {InsertionEntry::Date, u"2004年4月5日"},
        {InsertionEntry::EraDate, u"平成16年4月5日"},
        {InsertionEntry::MonthDay, u"4月5日"},
        {InsertionEntry::ShortDayName, u"(月)"},
        {InsertionEntry::LongDayName, u"月曜日"},
        {InsertionEntry::Time, u"9時05分"},
        {InsertionEntry::MemberName, u"[member name]"},
        {InsertionEntry::Count1, u"[count1 value]"},
        {InsertionEntry::Count2, u"[count2 value]"},
        {InsertionEntry::UserDate1, u"[user date1 yyyy/mm/dd]"},
        {InsertionEntry::UserDate2, u"[user date2 yyyy/mm/dd]"},
        {InsertionEntry::Url, u"[url]"},
        {InsertionEntry::Unsubscribe, u"[unsubscribe]"},
        {InsertionEntry::FromFile, u""},  // no file chosen
        {InsertionEntry::Signature, u""},  // no signature
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertionText(c.entry, now), QString::fromUtf16(c.text)) << int(c.entry);
}

TEST(InsertionsTest, TimeAndDatesAtTheEdgesOfTheirFields)
{
    // Midnight is hour 0 with one digit, while the minutes always have two. The dates below have
    // months and days of two digits.
    EXPECT_EQ(InsertionText(InsertionEntry::Time, At(2020, 1, 1, 0, 0)), u"0時00分");
    EXPECT_EQ(InsertionText(InsertionEntry::Time, At(2020, 1, 1, 23, 59)), u"23時59分");
    EXPECT_EQ(InsertionText(InsertionEntry::Date, At(2020, 12, 31)), u"2020年12月31日");
    EXPECT_EQ(InsertionText(InsertionEntry::MonthDay, At(2020, 10, 10)), u"10月10日");
}

// Each era from its first day; the day before belongs to the era before, and the
// year within the era counts from 1 with a leading zero.
TEST(InsertionsTest, EraDateChangesEraOnTheFirstDayOfEachEra)
{
    // The year of an era is the year minus the era's first year plus 1: 2019 - 1989 + 1 = 31, and
    // 1900 - 1868 + 1 = 33. A year in which the era changes has two names, so 1926 is year 15
    // until 24 December and year 1 from the 25th.
    const struct {
        QDate date;
        const char16_t* text;
    } cases[] = {
        {QDate(2019, 4, 30), u"平成31年4月30日"},
        {QDate(2019, 5, 1), u"令和01年5月1日"},
        {QDate(2020, 1, 1), u"令和02年1月1日"},
        {QDate(1989, 1, 7), u"昭和64年1月7日"},
        {QDate(1989, 1, 8), u"平成01年1月8日"},
        {QDate(1926, 12, 24), u"大正15年12月24日"},
        {QDate(1926, 12, 25), u"昭和01年12月25日"},
        {QDate(1912, 7, 29), u"明治45年7月29日"},
        {QDate(1912, 7, 30), u"大正01年7月30日"},
        {QDate(1868, 10, 23), u"明治01年10月23日"},
        {QDate(1900, 1, 1), u"明治33年1月1日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertionText(InsertionEntry::EraDate, QDateTime(c.date, QTime(12, 0))), QString::fromUtf16(c.text))
            << c.date.toString(Qt::ISODate).toStdString();
}

TEST(InsertionsTest, DayNamesRunFromSundayToSaturday)
{
    // 4 April 2004 was a Sunday.
    const char16_t* shortNames[] = {u"(日)", u"(月)", u"(火)", u"(水)", u"(木)", u"(金)", u"(土)"};
    const char16_t* longNames[] = {u"日曜日", u"月曜日", u"火曜日", u"水曜日", u"木曜日", u"金曜日", u"土曜日"};
    for (int i = 0; i < 7; ++i) {
        // Days 4 to 10 of April 2004, so the index is the number of days after Sunday in both
        // lists of names.
        const QDateTime day = At(2004, 4, 4 + i);
        EXPECT_EQ(InsertionText(InsertionEntry::ShortDayName, day), QString::fromUtf16(shortNames[i]));
        EXPECT_EQ(InsertionText(InsertionEntry::LongDayName, day), QString::fromUtf16(longNames[i]));
    }
}

TEST(InsertionsTest, InsertAtPlacesTheTextBeforeTheCaretAndMovesTheCaretBehindIt)
{
    // The caret counts UTF-16 units and ends at its old place plus the length of the text. The
    // token [member name] has 13 units, so 0 becomes 13. The text with line breaks has 8, CR and
    // LF counting one each, so 1 becomes 9. A caret of 99 in a body of two is first brought back
    // to 2, and -3 is brought up to 0.
    const struct {
        QString body;
        qsizetype caret;
        QString text;
        QString expected;
        qsizetype caretAfter;
        const char* what;
    } cases[] = {
        {u""_qs, 0, u"[member name]"_qs, u"[member name]"_qs, 13, "empty body: exactly the token"},
        {u"本文です"_qs, 0, u"X"_qs, u"X本文です"_qs, 1, "caret at the start"},
        {u"本文です"_qs, 4, u"X"_qs, u"本文ですX"_qs, 5, "caret at the end"},
        {u"前選択後"_qs, 1, u"[url]"_qs, u"前[url]選択後"_qs, 6, "start of a selection: the selected text stays"},
        {u"ab"_qs, 1, u"1行\r\n2行\r\n"_qs, u"a1行\r\n2行\r\nb"_qs, 9, "text with line breaks"},
        {u"ab"_qs, 99, u"X"_qs, u"abX"_qs, 3, "a caret past the end goes to the end"},
        {u"ab"_qs, -3, u"X"_qs, u"Xab"_qs, 1, "a caret before the start goes to the start"},
    };
    for (const auto& c : cases) {
        const BodyInsertion r = InsertAt(c.body, c.caret, c.text);
        EXPECT_EQ(r.body, c.expected) << c.what;
        EXPECT_EQ(r.caret, c.caretAfter) << c.what;
    }
}

TEST(InsertionsTest, FileTextHasEveryLineEndingInCrLf)
{
    QTemporaryDir dir;
    // A last line without an end gets one, but an empty file has no line and stays empty. The same
    // Japanese text is given in CP932 and in UTF-8, and the reader is not told which it is.
    const struct {
        QByteArray bytes;
        QString expected;
        const char* what;
    } cases[] = {
        {"one\ntwo\r\nthree", u"one\r\ntwo\r\nthree\r\n"_qs, "LF, CR LF and nothing: three lines"},
        {"a\rb\r", u"a\r\nb\r\n"_qs, "CR line ends"},
        {"", u""_qs, "an empty file inserts nothing"},
        {"\r\n", u"\r\n"_qs, "one empty line"},
        {"a\n\nb", u"a\r\n\r\nb\r\n"_qs, "an empty line in the middle stays"},
        {ToCp932(u"署名\r\n夜加奈"), u"署名\r\n夜加奈\r\n"_qs, "CP932"},
        {u"署名\n夜加奈"_qs.toUtf8(), u"署名\r\n夜加奈\r\n"_qs, "UTF-8"},
        {"\xEF\xBB\xBFutf8 with BOM\n", u"utf8 with BOM\r\n"_qs, "the BOM is no text"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new name for each case, so no file is overwritten.
        const QString path = WriteFile(dir, u"f" + QString::number(++n) + u".txt", c.bytes);
        EXPECT_EQ(ReadTextForInsertion(path), c.expected) << c.what;
        // The entry for files takes the path as its third argument and does not need the moment,
        // so an invalid QDateTime will do.
        EXPECT_EQ(InsertionText(InsertionEntry::FromFile, QDateTime(), path), c.expected) << c.what;
    }
}

TEST(InsertionsTest, MissingUnreadableOrBrokenFilesInsertNothingOrWhatDecodes)
{
    QTemporaryDir dir;
    EXPECT_EQ(ReadTextForInsertion(dir.filePath(u"missing.txt"_qs)), u"");
    EXPECT_EQ(ReadTextForInsertion(dir.path()), u"") << "a folder is no file";

    const QString locked = WriteFile(dir, u"locked.txt"_qs, "secret\n");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Tries the file first, because the permissions do not stop a privileged user and the check
    // below would then fail for no fault of the reader.
    if (!QFile(locked).open(QIODevice::ReadOnly)) {  // root reads anything
        EXPECT_EQ(ReadTextForInsertion(locked), u"");
    }

    // A lead byte of CP932 with no trail byte, and a byte CP932 does not use.
    const QString broken = WriteFile(dir, u"broken.txt"_qs, ToCp932(u"前") + "\x81" + "\n\xA0" + ToCp932(u"後"));
    const QString text = ReadTextForInsertion(broken);
    // Only the two ends are compared, which leaves open what the undecodable bytes turn into. Text
    // after them must still be read, and the last line gets its CR LF.
    EXPECT_TRUE(text.startsWith(u"前")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"後\r\n")) << text.toStdString();
}

}  // namespace
