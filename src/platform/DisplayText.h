#pragma once
// How member values are shown wherever a person reads them: the member list, exports of
// it, and the placeholders of a personal message.

#include <QString>
#include <QStringView>

namespace yorukana {

// A counter as a whole number grouped by thousands: 1,234,567 and -5. The separator is a
// fixed "," (what Japanese settings show) rather than the Linux locale's, so a list looks
// the same whatever LANG the desktop session has.
QString FormatCounter(qint64 value);

// "yyyymmdd" as "yyyy/mm/dd" by position; empty text stays empty.
QString FormatMemberDate(QStringView stored);

// A counter cell's text back to its number (commas removed); 0 when it is no number.
qint64 ParseCounterCell(QStringView text);

}  // namespace yorukana
