#include "platform/DisplayText.h"

namespace yorukana {

QString FormatCounter(qint64 value)
{
    // Digits from the right, a comma before every group of three but the first.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    char16_t buffer[32];
    int pos = 32, digits = 0;
    do {
        if (digits && digits % 3 == 0)
            buffer[--pos] = u',';
        buffer[--pos] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude);
    if (value < 0)
        buffer[--pos] = u'-';
    return QString(reinterpret_cast<const QChar*>(buffer + pos), 32 - pos);
}

QString FormatMemberDate(QStringView stored)
{
    if (stored.isEmpty())
        return {};
    // By position, as the text is stored: whatever is there, shorter text gives shorter parts.
    return stored.left(4) + u'/' + stored.mid(4, 2) + u'/' + stored.mid(6, 2);
}

qint64 ParseCounterCell(QStringView text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text)
        if (c != u',')
            digits += c;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace yorukana
