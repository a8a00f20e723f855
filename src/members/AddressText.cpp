#include "members/AddressText.h"

#include "mail/Mailbox.h"
#include "platform/Cp932.h"

#include <QRegularExpression>

namespace yorukana {
namespace {

// CR, LF and CR LF are the line breaks "." stops at; PCRE2 alone would let "." take a CR.
QRegularExpression AddressPattern(const char* pattern)
{
    return QRegularExpression(QStringLiteral("(*ANYCRLF)") + QString::fromLatin1(pattern));
}

const QRegularExpression& MailAddressPattern()
{
    static const QRegularExpression re = AddressPattern(R"((.+)@([a-z0-9-]+\.)+([a-z]+))");
    return re;
}

const QRegularExpression& NameAndAddressPattern()
{
    static const QRegularExpression re = AddressPattern(R"(([^\:^\[^<]+@)([a-z0-9-\.]+)([a-z]+)[\]>]*)");
    return re;
}

// PCRE2's caseless mode folds the Kelvin sign and the long s into ASCII letters. The
// patterns are written in lower case, so matching case-sensitively against the text with
// only its ASCII capitals lowered ignores exactly the ASCII letter case. Lowering keeps
// every position, so groups read back from the original text.
QRegularExpressionMatch Search(const QRegularExpression& re, QStringView text)
{
    QString folded = text.toString();
    for (QChar& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return re.match(folded);
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsLabelCharacter(QChar c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

// From `at`: one or more labels of letters, digits and "-", each followed by a dot, then
// a letter.
bool DomainFollows(QStringView text, qsizetype at)
{
    for (;;) {
        qsizetype end = at;
        while (end < text.size() && IsLabelCharacter(text[end]))
            ++end;
        if (end == at || end == text.size() || text[end] != u'.')
            return false;
        at = end + 1;
        if (at < text.size() && IsAsciiLetter(text[at]))
            return true;
    }
}

// The pattern ".+@([a-z0-9-]+\.)+[a-z]+" found anywhere in the text, ASCII letter case
// ignored, where "." takes any character but CR and LF. Read by hand, as every line of
// an import asks it: the labels are cut by the dots, so there is nothing to backtrack.
bool HasAddressPattern(QStringView text)
{
    for (qsizetype at = text.indexOf(u'@', 1); at >= 0; at = text.indexOf(u'@', at + 1))
        if (text[at - 1] != u'\r' && text[at - 1] != u'\n' && DomainFollows(text, at + 1))
            return true;
    return false;
}

}  // namespace

bool IsMailAddress(QStringView text)
{
    return Search(MailAddressPattern(), text).hasMatch();
}

NameAndAddress SplitNameAndAddress(QStringView text)
{
    const QRegularExpressionMatch match = Search(NameAndAddressPattern(), text);
    if (!match.hasMatch())
        return {text.toString(), QString()};
    const qsizetype begin = match.capturedStart(1);
    return {QString(), text.sliced(begin, match.capturedEnd(3) - begin).toString()};
}

bool IsImportableAddress(QStringView address)
{
    return IsSingleByteCp932(address) && IsPlainMailbox(address) && HasAddressPattern(address);
}

QString DroppedText(QStringView dropped)
{
    const qsizetype nul = dropped.indexOf(QChar(0));
    if (nul >= 0)
        dropped = dropped.first(nul);
    qsizetype begin = 0, end = dropped.size();
    while (begin < end && dropped[begin].unicode() <= 32)
        ++begin;
    while (end > begin && dropped[end - 1].unicode() <= 32)
        --end;
    return dropped.sliced(begin, end - begin).toString();
}

QList<qsizetype> FindAddressRows(const QStringList& addresses, QStringView search)
{
    QList<qsizetype> rows;
    if (search.isEmpty())
        return rows;
    for (qsizetype row = 0; row < addresses.size(); ++row)
        if (addresses[row].contains(search, Qt::CaseSensitive))
            rows << row;
    return rows;
}

qsizetype FirstBadAddressRow(const QStringList& addresses)
{
    for (qsizetype row = 0; row < addresses.size(); ++row)
        if (!HasAddressPattern(addresses[row]) || !IsPlainMailbox(addresses[row]))
            return row;
    return -1;
}

QString BadAddressReason(const QString& address)
{
    const QString shown = u"「" + address + u"」";
    if (!HasAddressPattern(address))
        return shown + u"はメールアドレスの形ではありません。"_qs;
    for (const QChar c : address)
        if (c.unicode() > 0x7E)
            return shown + u"には半角英数字と記号以外の文字があるため、送信のときに飛ばされます。"_qs;
    return shown + u"には空白や、送信で使えない記号があるため、送信のときに飛ばされます。"_qs;
}

}  // namespace yorukana
