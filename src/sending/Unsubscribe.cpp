/*
 * Makes and reads the marks that tie a mail to its magazine and member: unsubscribe tokens, list
 * ids and the tag in message ids. LoadUnsubscribeSetup gathers the magazine's data and the store's
 * identity once, and UnsubscribeFor turns them into header fields, a link and a text for each
 * message. The parsers check form and number range only; whether a token was made with this
 * store's key is decided by IsUnsubscribeTokenOf, which computes the code again.
 */
#include "sending/Unsubscribe.h"

#include "platform/Error.h"
#include "store/MagazineRecord.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrl>

namespace yorukana {
namespace {

// The line breaks keep the numbers apart, so 1 and 23 never give the same message as 12 and 3. The
// address is lowered, so its case does not matter, but any other change to it invalidates earlier
// tokens. Sixteen bytes become the 32 hex digits ParseUnsubscribeToken expects.
QByteArray TokenMac(const StoreIdentity& identity, int magIdx, int userIdx, const QString& address)
{
    const QByteArray message = identity.id.toUtf8() + '\n' + QByteArray::number(magIdx) + '\n'
        + QByteArray::number(userIdx) + '\n' + address.toLower().toUtf8();
    return QMessageAuthenticationCode::hash(message, identity.key, QCryptographicHash::Sha256).left(16).toHex();
}

QString DomainOf(const QString& address)
{
    const QString domain = address.section(u'@', -1).toLower();
    static const QRegularExpression plain(u"^[a-z0-9-]+(\\.[a-z0-9-]+)*$"_qs);
    return address.contains(u'@') && plain.match(domain).hasMatch() ? domain : u"localhost"_qs;
}

QString Mailto(const QString& address, const QString& subject)
{
    // The subject is encoded in full, so the space before a token becomes %20.
    return u"mailto:" + QString::fromLatin1(QUrl::toPercentEncoding(address, "@!$'*+="))
        + u"?subject=" + QString::fromLatin1(QUrl::toPercentEncoding(subject));
}

}  // namespace

QString UnsubscribeToken(const StoreIdentity& identity, int magIdx, int userIdx, const QString& address)
{
    return QString::number(magIdx) + u'-' + QString::number(userIdx) + u'-'
        + QString::fromLatin1(TokenMac(identity, magIdx, userIdx, address));
}

std::optional<TokenMember> ParseUnsubscribeToken(const QString& token)
{
    static const QRegularExpression form(u"^([0-9]{1,10})-([0-9]{1,10})-[0-9a-f]{32}$"_qs);
    const QRegularExpressionMatch m = form.match(token.trimmed().toLower());
    if (!m.hasMatch())
        return std::nullopt;
    // Ten digits can exceed an int: 9999999999 fits the pattern but fails in toInt, and the token
    // is rejected.
    bool magOk = false, userOk = false;
    const TokenMember member{m.captured(1).toInt(&magOk), m.captured(2).toInt(&userOk)};
    if (!magOk || !userOk)
        return std::nullopt;
    return member;
}

std::optional<ListIdOrigin> ParseListId(const QString& id)
{
    // Not anchored at the end, since the domain that follows comes from the magazine's address and
    // may differ. The leading parts must match what UnsubscribeFor writes.
    static const QRegularExpression form(u"^([0-9]{1,10})\\.([0-9a-f]{16})\\.list\\."_qs);
    const QRegularExpressionMatch m = form.match(id.trimmed().toLower());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const ListIdOrigin origin{m.captured(1).toInt(&ok), m.captured(2)};
    if (!ok)
        return std::nullopt;
    return origin;
}

QString IssueMessageIdTag(int magIdx, int magCnt)
{
    return u"m"_qs + QString::number(magIdx) + u".i" + QString::number(magCnt);
}

std::optional<IssueTag> ParseIssueMessageId(const QString& messageId)
{
    // "<m12.i3.9f0a@host>" gives magazine 12 and issue 3; the start matches IssueMessageIdTag, so
    // the two must change together.
    static const QRegularExpression form(u"^<m([0-9]{1,10})\\.i([0-9]{1,10})\\.[0-9a-f]+@"_qs);
    const QRegularExpressionMatch m = form.match(messageId.trimmed().toLower());
    if (!m.hasMatch())
        return std::nullopt;
    bool magOk = false, cntOk = false;
    const IssueTag tag{m.captured(1).toInt(&magOk), m.captured(2).toInt(&cntOk)};
    if (!magOk || !cntOk)
        return std::nullopt;
    return tag;
}

bool IsUnsubscribeTokenOf(const QString& token, const StoreIdentity& identity, int magIdx, int userIdx,
                          const QString& address)
{
    const std::optional<TokenMember> named = ParseUnsubscribeToken(token);
    if (!named || named->magIdx != magIdx || named->userIdx != userIdx)
        return false;
    // Section 2 is what follows the second hyphen, the hex digits alone, lowered because TokenMac
    // yields lower case.
    const QByteArray given = token.trimmed().toLower().section(u'-', 2).toLatin1();
    const QByteArray expected = TokenMac(identity, magIdx, userIdx, address);
    // Compared in full whatever differs, so the time taken tells nothing of the key.
    if (given.size() != expected.size())
        return false;
    // Gathers every differing bit, so it ends as 0 only if all bytes are equal.
    char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= char(expected[i] ^ given[i]);
    return difference == 0;
}

UnsubscribeSetup LoadUnsubscribeSetup(int magIdx)
{
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    if (!magazine)
        throw StoreError(u"マガジン番号 "_qs + QString::number(magIdx) + u" がありません。");
    return {magIdx, magazine->name, magazine->address, magazine->unsubscribeUrl, ReadStoreIdentity()};
}

MessageUnsubscribe UnsubscribeFor(const UnsubscribeSetup& setup, const Recipient* member)
{
    MessageUnsubscribe out;
    out.fields.name = setup.magazineName;
    out.fields.id = QString::number(setup.magIdx) + u'.' + setup.identity.id + u".list." + DomainOf(setup.address);
    // Without a member there is no one to name in a token, so the mail gets the general address
    // and subject, and no web link even if the magazine has one.
    if (!member) {
        out.fields.unsubscribe << Mailto(setup.address, u"unsubscribe"_qs);
        out.link = out.fields.unsubscribe.front();
        out.text = setup.address + u" 宛てに、件名を「unsubscribe」としてメールをお送りください。";
        return out;
    }
    const QString token = UnsubscribeToken(setup.identity, setup.magIdx, member->userIdx, member->address);
    out.fields.unsubscribe << Mailto(setup.address, u"unsubscribe " + token);
    out.link = out.fields.unsubscribe.front();
    if (setup.url.isEmpty()) {
        out.text = setup.address + u" 宛てに、件名を「unsubscribe " + token + u"」としてメールをお送りください。";
        return out;
    }
    // Works on a copy, so the setup serves the next member unchanged. The token is digits, hex
    // letters and hyphens and needs no URL encoding. The mailto entry stays first in the fields,
    // while link and text switch to the URL.
    const QString url = QString(setup.url).replace(u"{token}"_qs, token);
    out.fields.unsubscribe << url;
    out.fields.oneClick = true;
    out.text = url;
    out.link = url;
    return out;
}

}  // namespace yorukana
