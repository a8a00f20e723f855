/*
 * Turns a choice from the insertion list into text and splices that text into a mail body. A label
 * or a 1-based number is looked up in one constant table, the entry found there is turned into
 * text, and the splice returns the new body with its caret. Nothing is kept between calls: the
 * clock reading and the file path come in as arguments. Placeholder entries yield only their
 * token, not a value.
 */
#include "compose/Insertions.h"

#include "platform/Error.h"
#include "platform/TextFile.h"

#include <QFileInfo>

#include <array>

namespace yorukana {
namespace {

struct Entry {
    InsertionEntry entry;
    const char16_t* label;
};

// Row order matters: the labels are listed in it and a number picks its row by index, so 1 gives
// FromFile and 15 gives Unsubscribe. A missing row would still compile and leave a last entry with
// a null label.
constexpr std::array<Entry, kInsertionEntries> kEntries = {{
    {InsertionEntry::FromFile, u"ファイルから"},
    {InsertionEntry::Signature, u"署名"},
    {InsertionEntry::Date, u"日付 - yyyy年mm月dd日"},
    {InsertionEntry::EraDate, u"日付 - 年号yy年mm月dd日"},
    {InsertionEntry::MonthDay, u"日付 - mm月dd日"},
    {InsertionEntry::ShortDayName, u"曜日 - (月)"},
    {InsertionEntry::LongDayName, u"曜日 - 月曜日"},
    {InsertionEntry::Time, u"時間 - hh時mm分"},
    {InsertionEntry::MemberName, u"メンバー名"},
    {InsertionEntry::Count1, u"カウンタ１の値 - 999,999"},
    {InsertionEntry::Count2, u"カウンタ２の値 - 999,999"},
    {InsertionEntry::UserDate1, u"日付１の値 - yyyy年mm月dd日"},
    {InsertionEntry::UserDate2, u"日付２の値 - yyyy年mm月dd日"},
    {InsertionEntry::Url, u"url"},
    {InsertionEntry::Unsubscribe, u"配信停止の案内"},
}};

// First days of the eras (Gregorian). An era's year 1 runs from its first day to the end
// of that calendar year; every later year starts on 1 January.
struct Era {
    int year, month, day;
    const char16_t* name;
};

// Newest first, because the lookup takes the first era whose first day is not after the date. With
// an older era in front, a recent date would match that one.
constexpr std::array<Era, 5> kEras = {{
    {2019, 5, 1, u"令和"},
    {1989, 1, 8, u"平成"},
    {1926, 12, 25, u"昭和"},
    {1912, 7, 30, u"大正"},
    {1868, 10, 23, u"明治"},
}};

constexpr std::array<const char16_t*, 7> kDayNames = {u"月", u"火", u"水", u"木", u"金", u"土", u"日"};

QString MonthDayText(const QDate& date)
{
    return QString::number(date.month()) + u"月" + QString::number(date.day()) + u"日";
}

}  // namespace

QStringList InsertionLabels()
{
    QStringList labels;
    for (const Entry& e : kEntries)
        labels << QString::fromUtf16(e.label);
    return labels;
}

std::optional<InsertionEntry> InsertionEntryFromLabel(QStringView label)
{
    for (const Entry& e : kEntries)
        if (label == QStringView(e.label))
            return e.entry;
    return std::nullopt;
}

std::optional<InsertionEntry> InsertionEntryAt(int number)
{
    if (number < 1 || number > kInsertionEntries)
        return std::nullopt;
    return kEntries[size_t(number - 1)].entry;
}

bool IsFileInsertion(InsertionEntry entry)
{
    return entry == InsertionEntry::FromFile || entry == InsertionEntry::Signature;
}

JapaneseEra JapaneseEraOf(const QDate& date)
{
    // 30 April 2019 is before 令和 and stops at 平成, giving 2019 - 1989 + 1 = 31; one day later gives
    // 令和 with year 1.
    for (const Era& era : kEras)
        if (date >= QDate(era.year, era.month, era.day))
            return {QString::fromUtf16(era.name), date.year() - era.year + 1};
    return {QString(), date.year()};
}

QString ShortJapaneseDayName(int dayOfWeek)
{
    // QDate::dayOfWeek gives 0 for an invalid date, which ends here as empty text instead of
    // reaching index -1.
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return {};
    return u'(' + QString::fromUtf16(kDayNames[size_t(dayOfWeek - 1)]) + u')';
}

QString LongJapaneseDayName(int dayOfWeek)
{
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return {};
    return QString::fromUtf16(kDayNames[size_t(dayOfWeek - 1)]) + u"曜日";
}

QString InsertionText(InsertionEntry entry, const QDateTime& now, const QString& file)
{
    // Date and time both come from the one `now`, so a text never mixes two clock readings.
    const QDate date = now.date();
    switch (entry) {
    case InsertionEntry::FromFile:
    case InsertionEntry::Signature:
        return file.isEmpty() ? QString() : ReadTextForInsertion(file);
    case InsertionEntry::Date:
        return QString::number(date.year()) + u"年" + MonthDayText(date);
    // Two digits are a minimum width: 1 May 2019 gives 令和01年5月1日, while 22 October 1868, before
    // the first era, keeps its four-digit year and gets no name.
    case InsertionEntry::EraDate: {
        const JapaneseEra era = JapaneseEraOf(date);
        return era.name + QStringLiteral("%1").arg(era.year, 2, 10, QLatin1Char('0')) + u"年" + MonthDayText(date);
    }
    case InsertionEntry::MonthDay: return MonthDayText(date);
    case InsertionEntry::ShortDayName: return ShortJapaneseDayName(date.dayOfWeek());
    case InsertionEntry::LongDayName: return LongJapaneseDayName(date.dayOfWeek());
    case InsertionEntry::Time:
        // Only the minutes are padded: five past nine gives 9時05分.
        return QString::number(now.time().hour()) + u"時"
               + QStringLiteral("%1").arg(now.time().minute(), 2, 10, QLatin1Char('0')) + u"分";
    case InsertionEntry::MemberName: return PlaceholderText(Placeholder::MemberName);
    case InsertionEntry::Count1: return PlaceholderText(Placeholder::Count1);
    case InsertionEntry::Count2: return PlaceholderText(Placeholder::Count2);
    case InsertionEntry::UserDate1: return PlaceholderText(Placeholder::UserDate1);
    case InsertionEntry::UserDate2: return PlaceholderText(Placeholder::UserDate2);
    case InsertionEntry::Url: return PlaceholderText(Placeholder::Url);
    case InsertionEntry::Unsubscribe: return PlaceholderText(Placeholder::Unsubscribe);
    }
    return {};
}

QString PlaceholderText(Placeholder placeholder)
{
    switch (placeholder) {
    case Placeholder::MemberName: return QStringLiteral("[member name]");
    case Placeholder::Url: return QStringLiteral("[url]");
    case Placeholder::Count1: return QStringLiteral("[count1 value]");
    case Placeholder::Count2: return QStringLiteral("[count2 value]");
    case Placeholder::UserDate1: return QStringLiteral("[user date1 yyyy/mm/dd]");
    case Placeholder::UserDate2: return QStringLiteral("[user date2 yyyy/mm/dd]");
    case Placeholder::Unsubscribe: return QStringLiteral("[unsubscribe]");
    }
    return {};
}

BodyInsertion InsertAt(const QString& body, qsizetype caret, const QString& text)
{
    // Positions count UTF-16 units. With body "abc", caret 1 and text "XY" the result is "aXYbc"
    // with caret 3; a caret of -1 acts as 0, and one past the end appends.
    const qsizetype at = qBound(qsizetype(0), caret, body.size());
    QString result;
    result.reserve(body.size() + text.size());
    result.append(QStringView(body).left(at)).append(text).append(QStringView(body).mid(at));
    return {result, at + text.size()};
}

QString ReadTextForInsertion(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QString text;
    try {
        text = ReadTextFile(path);
    } catch (const FileError&) {
        // An unreadable file inserts nothing, like a missing one.
        return {};
    }
    QString result;
    result.reserve(text.size() + text.size() / 16 + 2);
    // The last line gets a CR LF even when the file ends without one, so the body text behind the
    // caret starts on a fresh line.
    for (const QString& line : SplitLines(text))
        result.append(line).append(u"\r\n");
    return result;
}

}  // namespace yorukana
