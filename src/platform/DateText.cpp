/*
 * Converts between QDate and fixed eight-digit text. DateFromText and IsDateText share one parser
 * that checks only the length and the digits; QDate then decides whether the day exists, so
 * 20240231 parses but is rejected there.
 */
#include "platform/DateText.h"

namespace yorukana {

QString TodayText()
{
    return DateText(QDate::currentDate());
}

QString DateText(const QDate& date)
{
    return date.isValid() ? date.toString(u"yyyyMMdd") : QString();
}

namespace {

// Year, month and day of eight digits, or false.
bool DateParts(QStringView text, int& year, int& month, int& day)
{
    if (text.size() != 8)
        return false;
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t c = text[i].unicode();
        // Only ASCII digits pass: a full-width digit would give a wrong value once u'0' is
        // subtracted.
        if (c < u'0' || c > u'9')
            return false;
        digits[i] = c - u'0';
    }
    year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    month = digits[4] * 10 + digits[5];
    day = digits[6] * 10 + digits[7];
    return true;
}

}  // namespace

QDate DateFromText(QStringView text)
{
    int year, month, day;
    return DateParts(text, year, month, day) ? QDate(year, month, day) : QDate();
}

bool IsDateText(QStringView text)
{
    int year, month, day;
    return DateParts(text, year, month, day) && QDate::isValid(year, month, day);
}

}  // namespace yorukana
