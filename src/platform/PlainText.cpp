/*
 * Detects control characters or spells them out, both through one test so that they agree on what
 * counts.
 */
#include "platform/PlainText.h"

#include <QString>

namespace yorukana {
namespace {

bool IsControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

}  // namespace

bool HasControlCharacter(QStringView text)
{
    for (QChar c : text)
        if (IsControl(c.unicode()))
            return true;
    return false;
}

QString ShowControlCharacters(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        // LF is 10: "a" in hex, upper-cased to "A", padded to "000A".
        if (IsControl(c.unicode()))
            shown += u"<U+" + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'>';
        else
            shown += c;
    }
    return shown;
}

}  // namespace yorukana
