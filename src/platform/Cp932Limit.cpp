#include "platform/Cp932Limit.h"

#include "platform/Cp932.h"

namespace yorukana {

QString TruncateToCp932Bytes(const QString& text, qsizetype bytes)
{
    if (bytes <= 0)
        return {};
    if (Cp932Length(text) <= bytes)
        return text;
    // Character by character: one code unit, or one surrogate pair (one "?" byte).
    qsizetype used = 0, end = 0;
    while (end < text.size()) {
        const qsizetype width = (text[end].isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
        const qsizetype charBytes = Cp932Length(QStringView(text).mid(end, width));
        if (used + charBytes > bytes)
            break;
        used += charBytes;
        end += width;
    }
    return text.left(end);
}

}  // namespace yorukana
