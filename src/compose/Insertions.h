#pragma once
// The insertion list of the mail editor: what each of its fifteen entries puts into the
// body, and where in the body it goes. Dates and times are fixed text taken at the moment
// of insertion; the bracketed placeholders are replaced per recipient when the issue is sent.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace yorukana {

// The entries in the order of the list.
enum class InsertionEntry {
    FromFile,      // "ファイルから"
    Signature,     // "署名"
    Date,          // yyyy年m月d日
    EraDate,       // ggee年m月d日
    MonthDay,      // m月d日
    ShortDayName,  // (ddd)
    LongDayName,   // dddd
    Time,          // h時nn分
    MemberName,    // [member name]
    Count1,        // [count1 value]
    Count2,        // [count2 value]
    UserDate1,     // [user date1 yyyy/mm/dd]
    UserDate2,     // [user date2 yyyy/mm/dd]
    Url,           // [url]
    Unsubscribe,   // [unsubscribe]: how this member stops the magazine
};

inline constexpr int kInsertionEntries = 15;

// The placeholders the send replaces per member, in the order it replaces them in the
// text part.
enum class Placeholder : quint8 { MemberName, Url, Count1, Count2, UserDate1, UserDate2, Unsubscribe };
inline constexpr int kPlaceholderCount = 7;

// "[member name]", "[url]", ...: the token as the body holds it.
QString PlaceholderText(Placeholder placeholder);

// The labels of the list, in order. They show "mm", "dd" and "hh" although the inserted
// text has no leading zeros: the labels are what the publisher knows.
QStringList InsertionLabels();

// The entry a label names (whole-string comparison); nullopt for any other text.
std::optional<InsertionEntry> InsertionEntryFromLabel(QStringView label);

// The entry at a 1-based position of the list; nullopt outside 1 to kInsertionEntries.
std::optional<InsertionEntry> InsertionEntryAt(int number);

// True for the two entries whose text comes from a file.
bool IsFileInsertion(InsertionEntry entry);

// The text an entry yields at the local date and time `now`. The two file entries yield
// the text of `file` as ReadTextForInsertion reads it (nothing when `file` is empty).
QString InsertionText(InsertionEntry entry, const QDateTime& now, const QString& file = QString());

// The Japanese era a date falls in and the year within it. Dates before the first day
// of 明治 have no era: the name is empty and the year is the Western one.
struct JapaneseEra {
    QString name;
    int year;
};
JapaneseEra JapaneseEraOf(const QDate& date);

// "(月)" and "月曜日" for a day of the week (1 = Monday ... 7 = Sunday, as QDate counts).
QString ShortJapaneseDayName(int dayOfWeek);
QString LongJapaneseDayName(int dayOfWeek);

// The body with `text` placed before the character at `caret` (0-based, clamped to the
// body), and the caret behind the inserted text. A selection is never replaced: callers
// pass its start as the caret, and the selected text stays after the insertion.
struct BodyInsertion {
    QString body;
    qsizetype caret;
};
BodyInsertion InsertAt(const QString& body, qsizetype caret, const QString& text);

// The text of a file for insertion: each of its lines (CR LF, LF or CR ends) followed by
// CR LF. Nothing for a path with no file behind it, a file that cannot be read, or an
// empty file. CP932 and UTF-8 files alike; bytes that are not valid in the file's
// encoding come through as replacement characters.
QString ReadTextForInsertion(const QString& path);

}  // namespace yorukana
