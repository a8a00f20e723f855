#include "mail/MailMessage.h"

#include "mail/MailError.h"
#include "mail/Mailbox.h"
#include "mail/jconvert.h"
#include "platform/Cp932.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

namespace yorukana {

namespace {

// Line breaks become spaces; any other control character refuses the text.
QString HeaderText(const QString& text, const QString& what)
{
    QString out = text;
    out.replace(u"\r\n"_qs, u" "_qs).replace(u'\r', u' ').replace(u'\n', u' ');
    for (QChar c : out)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
            throw MailError(what + u"に制御文字が含まれています"_qs);
    return out;
}

bool HasSpecials(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x80 && QStringView(u"()<>[]:;@\\,.\"").contains(c))
            return true;
    return false;
}

QByteArray QuotedString(const QByteArray& text)
{
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

bool IsDomain(const QString& domain)
{
    if (domain.isEmpty())
        return false;
    for (QChar c : domain)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
              || c == u'.'))
            return false;
    return true;
}

}  // namespace

QByteArray FormatAddress(const MailAddress& address)
{
    const QString name = HeaderText(address.name, u"表示名"_qs);
    const QString& addr = address.address;
    // Checked before anything is written: an address that closed its brackets could name
    // a second recipient in the field.
    if (!addr.isEmpty() && !IsPlainMailbox(addr))
        throw MailError(u"メールアドレスの形式が正しくありません"_qs);
    const QByteArray angle = "<" + addr.toUtf8() + ">";
    if (name.isEmpty())
        return addr.isEmpty() ? QByteArray() : angle;
    QByteArray phrase = EncodeHeaderText(QStringView(name));
    if (phrase.contains("=?")) {
        // Encoded words cannot stand in a quoted string, and a bare comma or bracket
        // beside them would split the field: such a name travels as one encoded word.
        if (HasSpecials(name))
            phrase = "=?ISO-2022-JP?B?" + EncodeBase64(SjisToIso2022jp(ToCp932(name))) + "?=";
    } else {
        phrase = QuotedString(phrase);
    }
    return phrase + ' ' + angle;
}

QByteArray MessageDate(const QDateTime& moment)
{
    const QLocale c = QLocale::c();
    const int offset = moment.offsetFromUtc() / 60;
    const int hours = qAbs(offset) / 60;
    const int minutes = qAbs(offset) % 60;
    return (c.toString(moment, u"ddd, d MMM yyyy hh:mm:ss "_qs) + (offset < 0 ? u'-' : u'+')
            + QString::asprintf("%02d%02d", hours, minutes))
        .toLatin1();
}

QByteArray NewMessageId(const QString& senderAddress)
{
    QString domain = senderAddress.section(u'@', -1);
    if (!senderAddress.contains(u'@') || !IsDomain(domain))
        domain = u"localhost"_qs;
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray id = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    return "<" + id + "@" + domain.toLatin1() + ">";
}

void MailMessage::setFrom(const MailAddress& from)
{
    from_ = FormatAddress(from);
    fromAddress_ = from.address;
}

void MailMessage::setTo(const QList<MailAddress>& to)
{
    QByteArray field;
    for (const MailAddress& a : to) {
        const QByteArray one = FormatAddress(a);
        if (one.isEmpty())
            continue;
        if (!field.isEmpty())
            field += ",\r\n ";
        field += one;
    }
    to_ = field;
}

void MailMessage::setSubject(const QString& subject)
{
    subject_ = EncodeSubject(QStringView(HeaderText(subject, u"件名"_qs)));
}

void MailMessage::setBody(const QString& body)
{
    body_ = EncodeBody(QStringView(body));
}

QByteArray MailMessage::bytes(const QDateTime& date) const
{
    QByteArray out;
    out.reserve(body_.size() + 512);
    if (!from_.isEmpty())
        out += "From: " + from_ + "\r\n";
    if (!to_.isEmpty())
        out += "To: " + to_ + "\r\n";
    out += "Subject: " + subject_ + "\r\n";
    out += "Date: " + MessageDate(date) + "\r\n";
    out += "Message-ID: " + NewMessageId(fromAddress_) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n";
    out += "Content-Transfer-Encoding: BASE64\r\n";
    out += "\r\n";
    out += body_;
    return out;
}

}  // namespace yorukana
