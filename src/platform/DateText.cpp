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

QDate DateFromText(QStringView text)
{
    if (text.size() != 8)
        return {};
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return {};
        digits[i] = c - u'0';
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    return QDate(year, digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
}

}  // namespace yorukana
