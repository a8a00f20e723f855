#include "mail/Mailbox.h"

#include "platform/PlainText.h"

namespace yorukana {
namespace {

// Every address of a send passes here at least twice (the batch that takes it and the SMTP
// client that writes it), so each character is tested by a switch, not searched for in a
// list.
bool IsSyntaxCharacter(char16_t c)
{
    switch (c) {
    case u'<': case u'>': case u'(': case u')': case u'[': case u']':
    case u'\\': case u',': case u';': case u':': case u'"': case u'@':
        return true;
    default:
        return QChar::isSpace(c);
    }
}

bool IsDomainCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
           || c == u'.';
}

}  // namespace

bool IsPlainMailbox(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    // The domain's characters are all printable ASCII, so only the local part can hold a
    // control character; DEL and everything above it are refused with the rest outside ASCII.
    const QStringView local = address.first(at);
    if (HasControlCharacter(local))
        return false;
    for (QChar c : local)
        if (c.unicode() > 0x7E || IsSyntaxCharacter(c.unicode()))
            return false;
    for (QChar c : address.sliced(at + 1))
        if (!IsDomainCharacter(c.unicode()))
            return false;
    return true;
}

}  // namespace yorukana
