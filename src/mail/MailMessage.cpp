#include "mail/MailMessage.h"

#include "mail/MailError.h"
#include "mail/Mailbox.h"
#include "mail/jconvert.h"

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

bool IsAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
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

// The name as a field holds it, and the address, checked before anything is written: an
// address that closed its brackets could name a second recipient in the field.
MailAddress CheckedAddress(const MailAddress& address)
{
    MailAddress checked{HeaderText(address.name, u"表示名"_qs), address.address};
    if (!checked.address.isEmpty() && !IsPlainMailbox(checked.address))
        throw MailError(u"メールアドレスの形式が正しくありません"_qs);
    return checked;
}

}  // namespace

namespace {

// A display name followed by a space and tail ("<address>", or ":;" for a group), folded
// after `lineUsed` characters. The space is needed before ":" too: an encoded word must not
// touch a special character (RFC 2047, 5), or readers take it as plain text. In UTF-8 a
// name that needs encoded words has them in UTF-8; an ASCII name is the same in either.
QByteArray PhraseWith(const QString& name, MailCharset charset, qsizetype lineUsed, const QByteArray& tail)
{
    if (charset == MailCharset::Utf8 && (!IsAscii(name) || name.contains(u"=?")))
        return EncodeHeaderTextUtf8(QStringView(name), lineUsed, tail);
    return EncodeDisplayName(QStringView(name), lineUsed, tail);
}

}  // namespace

QByteArray FormatAddress(const MailAddress& address, MailCharset charset, qsizetype lineUsed)
{
    const MailAddress checked = CheckedAddress(address);
    const QString& name = checked.name;
    const QString& addr = checked.address;
    if (addr.isEmpty())
        return name.isEmpty() ? QByteArray() : PhraseWith(name, charset, lineUsed, ":;");
    const QByteArray angle = "<" + addr.toUtf8() + ">";
    if (name.isEmpty())
        return angle;
    return PhraseWith(name, charset, lineUsed, angle);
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

QByteArray NewMessageId(const QString& senderAddress, const QString& tag)
{
    QString domain = senderAddress.section(u'@', -1);
    if (!senderAddress.contains(u'@') || !IsDomain(domain))
        domain = u"localhost"_qs;
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray id = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    const QByteArray prefix = tag.isEmpty() ? QByteArray() : tag.toLatin1() + '.';
    return "<" + prefix + id + "@" + domain.toLatin1() + ">";
}

namespace {

constexpr char kFromPrefix[] = "From: ";
constexpr char kToPrefix[] = "To: ";
constexpr char kToSeparator[] = ",\r\n ";  // every further address on a line of its own
constexpr char kListIdPrefix[] = "List-Id: ";
constexpr char kListUnsubscribePrefix[] = "List-Unsubscribe:";
// The line length the encoded fields keep (mail/jconvert.h).
constexpr qsizetype kFoldAt = 75;

bool IsListId(const QString& id)
{
    if (id.isEmpty() || id.startsWith(u'.') || id.endsWith(u'.') || id.contains(u".."))
        return false;
    for (QChar c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
              || c == u'.' || c == u'_'))
            return false;
    return true;
}

// A URI goes between angle brackets as it is: a space, a bracket or a line break would end
// it early or add to the field.
bool IsBracketableUri(const QString& uri)
{
    if (uri.isEmpty() || !uri.contains(u':'))
        return false;
    for (QChar c : uri)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'<' || c == u'>')
            return false;
    return true;
}

// A part's text in Base64 lines. A text ISO-2022-JP carries was encoded when set; any
// other goes with its 機種依存文字 in CP932's rows and "?" for what CP932 lacks.
QByteArray EncodedText(const QString& text, MailCharset charset)
{
    return charset == MailCharset::Utf8 ? EncodeBodyUtf8(QStringView(text)) : EncodeBody(QStringView(text));
}

// The boundary of a multipart message: "=_" never occurs in Base64 text, so no line of
// a part can be taken for it; the random part keeps a forwarded copy's boundary apart.
QByteArray NewBoundary()
{
    quint32 random[3];
    QRandomGenerator::system()->fillRange(random);
    return "=_" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

Iso2022jpFit FitOfNames(const QList<MailAddress>& addresses)
{
    Iso2022jpFit fit = Iso2022jpFit::Carried;
    for (const MailAddress& a : addresses)
        fit = std::max(fit, Iso2022jpFitOf(a.name));
    return fit;
}

}  // namespace

template <typename Encode>
const QByteArray& MailMessage::form(const Forms& forms, MailCharset charset, Encode encode) const
{
    std::optional<QByteArray>& made = forms.encoded[size_t(charset)];
    if (!made)
        made = encode(charset);
    return *made;
}

void MailMessage::setFrom(const MailAddress& from)
{
    from_ = CheckedAddress(from);
    fromForms_.reset(FitOfNames({from_}));
}

void MailMessage::setTo(const QList<MailAddress>& to)
{
    to_.clear();
    for (const MailAddress& a : to)
        to_ << CheckedAddress(a);
    toForms_.reset(FitOfNames(to_));
}

void MailMessage::setSubject(const QString& subject)
{
    subject_ = HeaderText(subject, u"件名"_qs);
    subjectForms_.reset(Iso2022jpFitOf(subject_));
}

void MailMessage::setBody(const QString& body)
{
    body_ = body;
    // The check is the conversion: a body ISO-2022-JP carries is encoded from these bytes at
    // once, so no converted copy of a large body stays beside its encoded form.
    QByteArray cp932;
    bodyForms_.reset(ToMailCp932(body_, cp932));
    if (bodyForms_.fit == Iso2022jpFit::Carried)
        bodyForms_.encoded[size_t(MailCharset::Iso2022jp)] = EncodeBody(QByteArrayView(cp932));
}

void MailMessage::setHtml(const QString& html)
{
    html_ = html;
    QByteArray cp932;
    htmlForms_.reset(ToMailCp932(html_, cp932));
    if (htmlForms_.fit == Iso2022jpFit::Carried && !html_.isEmpty())
        htmlForms_.encoded[size_t(MailCharset::Iso2022jp)] = EncodeBody(QByteArrayView(cp932));
}

void MailMessage::setListFields(const ListFields& fields)
{
    ListFields checked = fields;
    checked.name = HeaderText(fields.name, u"リスト名"_qs);
    if (!checked.id.isEmpty() && !IsListId(checked.id))
        throw MailError(u"List-Id の形式が正しくありません"_qs);
    for (const QString& uri : checked.unsubscribe)
        if (!IsBracketableUri(uri))
            throw MailError(u"配信停止の URL またはアドレスの形式が正しくありません"_qs);
    list_ = checked;
    listForms_.reset(Iso2022jpFitOf(list_.name));
}

void MailMessage::setMessageIdTag(const QString& tag)
{
    // atext (RFC 5322 3.2.3) in dot-separated runs: the id stays a plain msg-id.
    static const QString kSpecials = u"!#$%&'*+-/=?^_`{|}~"_qs;
    const bool dotAtom = !tag.startsWith(u'.') && !tag.endsWith(u'.') && !tag.contains(u"..");
    for (QChar c : tag)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && !kSpecials.contains(c))
            throw MailError(u"Message-ID の接頭辞の形式が正しくありません"_qs);
    if (!dotAtom)
        throw MailError(u"Message-ID の接頭辞の形式が正しくありません"_qs);
    messageIdTag_ = tag;
}

Iso2022jpFit MailMessage::fit() const
{
    return std::max({fromForms_.fit, toForms_.fit, subjectForms_.fit, bodyForms_.fit, listForms_.fit, htmlForms_.fit});
}

MailCharset MailMessage::charset() const
{
    return utf8WhenNeeded_ && fit() != Iso2022jpFit::Carried ? MailCharset::Utf8 : MailCharset::Iso2022jp;
}

QByteArray MailMessage::bytes(const QDateTime& date) const
{
    const MailCharset chosen = charset();
    const QByteArray& from = form(fromForms_, chosen, [this](MailCharset c) {
        return FormatAddress(from_, c, sizeof kFromPrefix - 1);
    });
    const QByteArray& to = form(toForms_, chosen, [this](MailCharset c) {
        QByteArray field;
        for (const MailAddress& a : to_) {
            const QByteArray one = FormatAddress(a, c, field.isEmpty() ? sizeof kToPrefix - 1 : 1);
            if (one.isEmpty())
                continue;
            if (!field.isEmpty())
                field += kToSeparator;
            field += one;
        }
        return field;
    });
    const QByteArray& subject = form(subjectForms_, chosen, [this](MailCharset c) {
        return c == MailCharset::Utf8 ? EncodeSubjectUtf8(QStringView(subject_)) : EncodeSubject(QStringView(subject_));
    });
    const QByteArray& body = form(bodyForms_, chosen, [this](MailCharset c) { return EncodedText(body_, c); });

    const QByteArray& list = form(listForms_, chosen, [this](MailCharset c) {
        QByteArray fields;
        if (!list_.id.isEmpty()) {
            const QByteArray angle = "<" + list_.id.toLatin1() + ">";
            fields += kListIdPrefix
                + (list_.name.isEmpty() ? angle : PhraseWith(list_.name, c, sizeof kListIdPrefix - 1, angle))
                + "\r\n";
        }
        if (!list_.unsubscribe.isEmpty()) {
            QList<QByteArray> uris;
            for (const QString& uri : list_.unsubscribe)
                uris << "<" + uri.toLatin1() + ">";
            // A URI cannot be folded, but the first one goes on a line of its own when that
            // keeps it within the length the other lines keep.
            const qsizetype firstLine = sizeof kListUnsubscribePrefix - 1 + 1 + uris.first().size()
                + (uris.size() > 1 ? 1 : 0);
            fields += kListUnsubscribePrefix + QByteArray(firstLine > kFoldAt ? "\r\n " : " ")
                + uris.join(kToSeparator) + "\r\n";
            if (list_.oneClick)
                fields += "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";
        }
        return fields;
    });

    const QByteArray* html = html_.isEmpty() ? nullptr : &htmlPart(chosen);

    QByteArray out;
    out.reserve(body.size() + (html ? html->size() + 256 : 0) + 1024);
    if (!from.isEmpty())
        out += kFromPrefix + from + "\r\n";
    if (!to.isEmpty())
        out += kToPrefix + to + "\r\n";
    out += "Subject: " + subject + "\r\n";
    out += "Date: " + MessageDate(date) + "\r\n";
    out += "Message-ID: " + NewMessageId(from_.address, messageIdTag_) + "\r\n";
    out += list;
    out += "MIME-Version: 1.0\r\n";
    const QByteArray charsetName = chosen == MailCharset::Utf8 ? "UTF-8" : "ISO-2022-JP";
    if (!html) {
        out += "Content-Type: text/plain; charset=\"" + charsetName + "\"\r\n";
        out += "Content-Transfer-Encoding: BASE64\r\n";
        out += "\r\n";
        out += body;
    } else {
        const QByteArray boundary = NewBoundary();
        out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
        out += "Content-Transfer-Encoding: 7bit\r\n";
        out += "\r\n";
        out += "--" + boundary + "\r\n";
        out += "Content-Type: text/plain; charset=\"" + charsetName + "\"\r\n";
        out += "Content-Transfer-Encoding: BASE64\r\n";
        out += "\r\n";
        out += body;
        out += "--" + boundary + "\r\n";
        out += "Content-Type: text/html; charset=\"" + charsetName + "\"\r\n";
        out += "Content-Transfer-Encoding: BASE64\r\n";
        out += "\r\n";
        out += *html;
        out += "--" + boundary + "--\r\n";
    }
    if (out.size() > kMaxMessageBytes)
        throw MailError(u"メッセージが大きすぎます ("_qs + QString::number(out.size() / 1024) + u" KB)。"
                        + QString::number(kMaxMessageBytes / (1024 * 1024)) + u" MB 以内にしてください。");
    return out;
}

const QByteArray& MailMessage::htmlPart(MailCharset charset) const
{
    return form(htmlForms_, charset, [this](MailCharset c) { return EncodedText(html_, c); });
}

qsizetype MailMessage::htmlPartSize() const
{
    if (html_.isEmpty())
        return 0;
    const QByteArray& encoded = htmlPart(charset());
    // Lines of 76 characters and CR LF; four characters for every three bytes, less the
    // padding of the last group.
    const qsizetype characters = encoded.size() - 2 * encoded.count('\n');
    return characters / 4 * 3 - (encoded.endsWith("==\r\n") ? 2 : encoded.endsWith("=\r\n") ? 1 : 0);
}

}  // namespace yorukana
