#pragma once
// Member dates travel as eight-digit "yyyymmdd" text (empty when there is none). These
// are the conversions between that text and QDate, in local time.

#include <QDate>
#include <QString>
#include <QStringView>

namespace yorukana {

// Today's local date as "yyyymmdd".
QString TodayText();

// A date as "yyyymmdd"; an invalid date gives empty text.
QString DateText(const QDate& date);

// "yyyymmdd" back to a date; anything else (empty, short, letters, 20240231) gives an
// invalid QDate, so callers can tell a stored date that is no real day.
QDate DateFromText(QStringView text);

// True when the text is "yyyymmdd" of a real day: DateFromText(text).isValid(), without
// making the date.
bool IsDateText(QStringView text);

}  // namespace yorukana
