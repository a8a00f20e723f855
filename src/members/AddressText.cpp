#include "members/AddressText.h"

#include "platform/Cp932.h"
#include "platform/PlainText.h"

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

const QRegularExpression& ImportAddressPattern()
{
    static const QRegularExpression re = AddressPattern(R"(.+@([a-z0-9-]+\.)+[a-z]+)");
    return re;
}

const QRegularExpression& ListCheckAddressPattern()
{
    static const QRegularExpression re = AddressPattern(R"(.+@([a-z0-9\-]+\.)+[a-z]+)");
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
    return Search(ImportAddressPattern(), address).hasMatch() && IsSingleByteCp932(address)
        && !HasControlCharacter(address);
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
        if (!Search(ListCheckAddressPattern(), addresses[row]).hasMatch())
            return row;
    return -1;
}

}  // namespace yorukana
