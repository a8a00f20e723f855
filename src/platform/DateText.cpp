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
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return {};
    return QDate(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
}

}  // namespace yorukana
