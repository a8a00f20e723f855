#include "mail/Mailbox.h"

#include "platform/PlainText.h"

namespace yorukana {
namespace {

bool IsSyntaxCharacter(QChar c)
{
    return c.isSpace() || QStringView(u"<>()[]\\,;:\"@").contains(c);
}

bool IsDomainCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
           || c == u'.';
}

}  // namespace

bool IsPlainMailbox(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || HasControlCharacter(address))
        return false;
    for (QChar c : address.first(at))
        if (IsSyntaxCharacter(c))
            return false;
    for (QChar c : address.sliced(at + 1))
        if (!IsDomainCharacter(c))
            return false;
    return true;
}

}  // namespace yorukana
