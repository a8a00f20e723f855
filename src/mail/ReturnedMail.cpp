/*
 * Turns the raw bytes of one incoming mail into a ReturnedMail: who sent it, whom it names, which
 * recipients failed for good, which original message it concerns and whether a program wrote it.
 * ReadReturnedMail splits the top entity into fields and body, and ReadPart walks the MIME tree
 * from there, filling the same ReturnedMail at each level. What the structured parts do not supply
 * is then sought in X-Failed-Recipients and in the body text. Most helpers pass views into a
 * buffer their caller owns, so that buffer must outlive the result. Input past the limits ends in
 * ReturnedMailError through Refuse; other malformed input is mostly skipped or kept as written.
 */
#include "mail/ReturnedMail.h"

#include <QByteArray>
#include <QList>

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace yorukana {

namespace {

// Bounds on what a returned mail may hold. Real bounces nest two or three levels and have
// a handful of parts and a few dozen header fields; these leave room for any of them.
constexpr int kMaxDepth = 8;
// Applied twice: SplitParts stops a single body that splits into more, and the counter in ReadPart
// covers the parts of all levels together.
constexpr int kMaxParts = 200;
constexpr int kMaxFields = 1000;
constexpr int kMaxRecipients = 1000;

// Being noreturn, it can stand as the last word of a check without a return after it.
[[noreturn]] void Refuse(const QString& why)
{
    throw ReturnedMailError(u"返送メールを読めません: "_qs + why);
}

QByteArray Trimmed(QByteArrayView text)
{
    return text.trimmed().toByteArray();
}

struct Field {
    QByteArray name;  // lower case
    QByteArray value;
};

// Header fields in the order they were read, duplicates kept. Names are stored in lower case and
// compared exactly, so a lookup must pass its name in lower case.
class Fields {
public:
    void add(QByteArray name, QByteArray value)
    {
        if (fields_.size() >= kMaxFields)
            Refuse(u"ヘッダーが多すぎます"_qs);
        fields_.append({name.toLower(), std::move(value)});
    }
    // Joins a folded line with one space: "Subject: a" followed by a line "<tab>b" reads as "a b".
    // A continuation before the first field has nothing to join and is dropped.
    void appendToLast(QByteArrayView continuation)
    {
        if (!fields_.isEmpty())
            fields_.last().value += ' ' + Trimmed(continuation);
    }
    // The first field of that name wins. An existing field with nothing in it gives an empty
    // array, which differs from nullopt for a missing one.
    std::optional<QByteArray> value(QByteArrayView name) const
    {
        for (const Field& field : fields_)
            if (field.name == name)
                return Trimmed(field.value);
        return std::nullopt;
    }
    QList<QByteArray> values(QByteArrayView name) const
    {
        QList<QByteArray> found;
        for (const Field& field : fields_)
            if (field.name == name)
                found << Trimmed(field.value);
        return found;
    }
    bool isEmpty() const { return fields_.isEmpty(); }

private:
    QList<Field> fields_;
};

// The lines of a text, each without its line break; CR LF and a bare LF both end a line.
QList<QByteArrayView> Lines(QByteArrayView text)
{
    // Each entry is a view into the text, an empty line included, so a caller can subtract the
    // text's data() to get the line's offset. ReadEntity and SplitParts depend on that. A line
    // break at the very end does not produce a further empty line.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = next;
    }
    return lines;
}

// Header fields up to the first empty line, folded lines unfolded. A line that is neither
// a field nor a continuation is skipped: some servers write such lines into reports.
Fields ReadFields(const QList<QByteArrayView>& lines, qsizetype& at)
{
    Fields fields;
    for (; at < lines.size(); ++at) {
        const QByteArrayView line = lines[at];
        // Comes before the continuation test, since a line of blanks alone also starts with a
        // space and would otherwise be folded into the last field. The index moves past this line,
        // so the caller finds the body, or the next block of a report, at `at`.
        if (line.trimmed().isEmpty()) {
            ++at;
            break;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fields.appendToLast(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A colon in first place would give an empty name, so such a line is skipped as well.
        // Blanks before the colon are trimmed off the name.
        if (colon > 0)
            fields.add(Trimmed(line.first(colon)), line.sliced(colon + 1).toByteArray());
    }
    return fields;
}

// Owns copies of its fields and body, so it does not depend on the text it was read from.
struct Entity {
    Fields fields;
    QByteArray body;
};

Entity ReadEntity(QByteArrayView text)
{
    const QList<QByteArrayView> lines = Lines(text);
    qsizetype at = 0;
    Entity entity;
    entity.fields = ReadFields(lines, at);
    // The body as it stood, from the line after the empty one (the lines are views into
    // the text).
    if (at < lines.size())
        entity.body = text.sliced(lines[at].data() - text.data()).toByteArray();
    return entity;
}

// The default is what MIME assumes for an entity without a Content-Type; ParseContentType also
// keeps it when the value has no "/" in its type.
struct ContentType {
    QByteArray type = "text/plain";
    QByteArray boundary;
};

// "multipart/report; report-type=delivery-status; boundary="x"": the type in lower case
// and the boundary, quoted or not.
ContentType ParseContentType(const std::optional<QByteArray>& value)
{
    ContentType result;
    if (!value)
        return result;
    const QList<QByteArray> pieces = value->split(';');
    const QByteArray type = Trimmed(pieces.first()).toLower();
    if (type.contains('/'))
        result.type = type;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype equals = pieces[i].indexOf('=');
        if (equals < 0 || Trimmed(pieces[i].first(equals)).toLower() != "boundary")
            continue;
        QByteArray boundary = Trimmed(pieces[i].sliced(equals + 1));
        // The size test keeps a lone quote character, which both starts and ends with a quote,
        // from being cut to a negative length.
        if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
            boundary = boundary.sliced(1, boundary.size() - 2);
        result.boundary = boundary;
    }
    return result;
}

// The value 0 to 15 of a hex digit in either case, or -1, which lets the quoted-printable decoder
// test and convert with one function.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes both bodies and the Q words of headers; only in the latter does "_" mean a space. "=41"
// becomes 4 * 16 + 1 = 65, "A". An "=" that starts neither a hex pair nor a soft line break is
// kept as it stands, so damaged text loses nothing.
QByteArray DecodeQuotedPrintable(QByteArrayView text, bool underscoreIsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_' && underscoreIsSpace) {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (c == '=' && i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            // a soft line break
            i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray DecodeTransfer(const Entity& entity)
{
    // Other encodings, such as 7bit and 8bit, and a missing field leave the body as it is.
    const QByteArray encoding = entity.fields.value("content-transfer-encoding").value_or(QByteArray()).toLower();
    if (encoding == "base64")
        return QByteArray::fromBase64(entity.body);
    if (encoding == "quoted-printable")
        return DecodeQuotedPrintable(entity.body, false);
    return entity.body;
}

// The parts of a multipart body; the preamble and epilogue are dropped. A body without
// its closing delimiter (a truncated bounce) keeps the parts it has.
QList<QByteArrayView> SplitParts(QByteArrayView body, const QByteArray& boundary)
{
    if (boundary.isEmpty())
        Refuse(u"multipart に boundary がありません"_qs);
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArrayView> parts;
    // Negative until the first delimiter is met, which is how the preamble gets dropped.
    qsizetype partStart = -1;
    for (const QByteArrayView line : Lines(body)) {
        if (!line.startsWith(delimiter))
            continue;
        const QByteArrayView rest = line.sliced(delimiter.size()).trimmed();
        // With boundary "b1", a line "--b12" also starts with the delimiter but belongs to another
        // boundary, perhaps a nested one; only blanks or "--" may follow.
        if (!rest.isEmpty() && rest != "--")
            continue;
        const qsizetype lineStart = line.data() - body.data();
        if (partStart >= 0) {
            // The line break before a delimiter belongs to the delimiter, not to the part. With
            // boundary "b", the body "--b CRLF Hi CRLF --b--" has its part start at 5 and the
            // closing line at 9; taking off LF and CR moves the end to 7, leaving "Hi". The
            // comparison with partStart protects an empty part.
            qsizetype end = lineStart;
            if (end > partStart && body[end - 1] == '\n')
                --end;
            if (end > partStart && body[end - 1] == '\r')
                --end;
            parts.append(body.sliced(partStart, end - partStart));
            if (parts.size() > kMaxParts)
                Refuse(u"部分が多すぎます"_qs);
        }
        if (rest == "--")
            return parts;
        // The line view ends before its line break, so CR and LF are stepped over here to reach
        // the part's first byte.
        qsizetype next = lineStart + line.size();
        if (next < body.size() && body[next] == '\r')
            ++next;
        if (next < body.size() && body[next] == '\n')
            ++next;
        partStart = next;
    }
    if (partStart >= 0 && partStart < body.size())
        parts.append(body.sliced(partStart));
    return parts;
}

// "rfc822; taro@example.jp" or "<taro@example.jp>": the mailbox alone.
QString RecipientAddress(QByteArrayView value)
{
    // Text without a semicolon is taken whole, which lets the same function read the bare
    // addresses of X-Failed-Recipients.
    const qsizetype semicolon = value.indexOf(';');
    QByteArray address = Trimmed(semicolon >= 0 ? value.sliced(semicolon + 1) : value);
    if (address.startsWith('<') && address.endsWith('>'))
        address = address.sliced(1, address.size() - 2).trimmed();
    return QString::fromUtf8(address);
}

QString MailboxOf(QByteArrayView value)
{
    // Searches from the end, because a display name before the address may itself hold angle
    // brackets. Without a pair of brackets the whole trimmed value is returned, whether or not it
    // is an address.
    const qsizetype open = value.lastIndexOf('<');
    const qsizetype close = value.lastIndexOf('>');
    if (open >= 0 && close > open)
        return QString::fromUtf8(value.sliced(open + 1, close - open - 1).trimmed());
    return QString::fromUtf8(value.trimmed());
}

// The mailboxes of an address list ("a@x, \"B, b\" <b@x>, group: c@x;"): commas inside
// quotes, comments or angle brackets do not separate; a group's name is dropped.
void AppendMailboxes(QByteArrayView list, QStringList& out)
{
    QByteArray item;
    bool quoted = false;
    int comment = 0, angle = 0;
    // Ends one list item. An item without "@" adds nothing, so empty items, the empty rest after a
    // last comma and a memberless group such as "undisclosed-recipients:;" all disappear here.
    const auto flush = [&] {
        QByteArray one = Trimmed(item);
        item.clear();
        const qsizetype open = one.lastIndexOf('<');
        if (open < 0) {
            const qsizetype colon = one.indexOf(':');
            // In "group: c@x" the colon comes before the "@", so the group's name is cut off. An
            // item with angle brackets needs no such cut, as MailboxOf takes only what is inside
            // them.
            if (colon >= 0 && colon < one.indexOf('@'))
                one = one.sliced(colon + 1);
        }
        const QString mailbox = MailboxOf(one);
        if (mailbox.contains(u'@')) {
            if (out.size() >= kMaxRecipients)
                Refuse(u"宛先が多すぎます"_qs);
            out << mailbox;
        }
    };
    for (qsizetype i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {  // a display name: dropped, with whatever it holds
            // Skips the escaped character, so that \" inside a name does not end the quoted text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (comment > 0) {
            // Comments nest, so a depth is counted and the text resumes only after the outermost
            // ")".
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            ++comment;
        else if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        // For "B, b" <b@x>, with the name in quotes, the comma was already consumed as quoted
        // text, and the item is " <b@x>". The semicolon separates too because it closes a group.
        if ((c == ',' || c == ';') && angle == 0) {
            flush();
            continue;
        }
        if (c != '(' && c != '"')
            item += c;
    }
    // The last address has no separator after it.
    flush();
}

QString AngleContent(QByteArrayView value)
{
    // Unlike MailboxOf, takes the first "<" and the first ">" after it. It serves List-Id, where
    // "News <news.example.jp>" gives "news.example.jp".
    const qsizetype open = value.indexOf('<');
    const qsizetype close = value.indexOf('>', open + 1);
    if (open >= 0 && close > open)
        return QString::fromUtf8(value.sliced(open + 1, close - open - 1).trimmed());
    return QString::fromUtf8(value.trimmed());
}

void ReadDeliveryStatus(QByteArrayView text, ReturnedMail& mail)
{
    // Set by the presence of a report alone. A report of a delay or of a success therefore marks
    // the mail as a bounce but leaves hardBounces empty.
    mail.isBounce = true;
    const QList<QByteArrayView> lines = Lines(text);
    qsizetype at = 0;
    int recipients = 0;
    while (at < lines.size()) {
        const qsizetype before = at;
        const Fields block = ReadFields(lines, at);
        if (at == before)
            ++at;
        const std::optional<QByteArray> recipient = block.value("final-recipient");
        // A report opens with a block about the message as a whole, which names no recipient, and
        // stray blank lines give empty blocks; both are passed over here.
        if (!recipient)
            continue;
        // Counts the recipients of this report whatever became of them, before the failures are
        // picked out.
        if (++recipients > kMaxRecipients)
            Refuse(u"宛先が多すぎます"_qs);
        const QByteArray action = block.value("action").value_or(QByteArray()).toLower();
        const QByteArray statusField = block.value("status").value_or(QByteArray());
        // Drops a remark after the code: "5.1.1 (unknown user)" gives "5.1.1".
        const QByteArray status = statusField.split(' ').first().trimmed();
        // Only a permanent failure counts. "failed" with status 4.4.7, a temporary class, is left
        // out, and so is "delayed" with any status.
        if (action != "failed" || !status.startsWith("5."))
            continue;
        mail.hardBounces.append({RecipientAddress(*recipient), QString::fromLatin1(status),
                                 QString::fromUtf8(block.value("diagnostic-code").value_or(QByteArray()))});
    }
}

// Keeps the first Message-ID and List-Id found, so a later part can fill in a missing one but not
// replace one already read.
void ReadOriginalHeaders(const Fields& fields, ReturnedMail& mail)
{
    if (mail.originalMessageId.isEmpty())
        if (const auto id = fields.value("message-id"))
            mail.originalMessageId = QString::fromUtf8(*id);
    if (mail.originalListId.isEmpty())
        if (const auto list = fields.value("list-id"))
            mail.originalListId = AngleContent(*list);
}

// Declared ahead because ReadPart and ReadEntityInto call each other, once per level of nesting.
void ReadEntityInto(QByteArrayView text, ReturnedMail& mail, int depth, int& parts);

// Acts on the type of the entity; types not named here, such as the plain explanation of a bounce,
// are ignored. The depth is passed by value and describes this branch, while parts is one counter
// shared by the whole tree.
void ReadPart(const Entity& entity, ReturnedMail& mail, int depth, int& parts)
{
    const ContentType type = ParseContentType(entity.fields.value("content-type"));
    if (type.type.startsWith("multipart/")) {
        // The top entity has depth 0 and its parts depth 1. A multipart at depth 8 is refused,
        // whereas a part that holds no others may still sit there.
        if (depth >= kMaxDepth)
            Refuse(u"入れ子が深すぎます"_qs);
        // The parts are views into entity.body, which stays alive through the loop.
        for (const QByteArrayView part : SplitParts(entity.body, type.boundary)) {
            if (++parts > kMaxParts)
                Refuse(u"部分が多すぎます"_qs);
            ReadEntityInto(part, mail, depth + 1, parts);
        }
    } else if (type.type == "message/delivery-status" || type.type == "message/global-delivery-status") {
        ReadDeliveryStatus(DecodeTransfer(entity), mail);
    } else if (type.type == "text/rfc822-headers" || type.type == "text/rfc822-header") {
        const QByteArray decoded = DecodeTransfer(entity);
        qsizetype at = 0;
        ReadOriginalHeaders(ReadFields(Lines(decoded), at), mail);
    } else if (type.type == "message/rfc822" || type.type == "message/global") {
        // The original's headers only: a report inside the returned message is that
        // message's business, not this bounce's.
        const QByteArray decoded = DecodeTransfer(entity);
        qsizetype at = 0;
        ReadOriginalHeaders(ReadFields(Lines(decoded), at), mail);
    }
}

void ReadEntityInto(QByteArrayView text, ReturnedMail& mail, int depth, int& parts)
{
    ReadPart(ReadEntity(text), mail, depth, parts);
}

// A bounce without a report part returns the original as text after its explanation:
// its Message-ID and List-Id are the first such lines of the body.
void ReadOriginalHeadersInText(QByteArrayView body, ReturnedMail& mail)
{
    // Works on raw lines: the name must begin its line and touch the colon, and a value folded
    // onto the next line is not joined.
    for (const QByteArrayView line : Lines(body)) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "message-id" && mail.originalMessageId.isEmpty())
            mail.originalMessageId = QString::fromUtf8(line.sliced(colon + 1).trimmed());
        else if (name == "list-id" && mail.originalListId.isEmpty())
            mail.originalListId = AngleContent(line.sliced(colon + 1));
    }
}

// Frees both the converter and the heap cell holding its handle, since unique_ptr needs a pointer
// to own.
struct IconvCloser {
    void operator()(iconv_t* handle) const
    {
        iconv_close(*handle);
        delete handle;
    }
};

// Gives text only when the whole input converts. An unknown charset or an invalid sequence gives
// nullopt, and the caller then shows the word undecoded instead of half of it.
std::optional<QString> ConvertCharset(const QByteArray& bytes, QByteArray charset)
{
    const qsizetype star = charset.indexOf('*');  // RFC 2231 language suffix
    if (star >= 0)
        charset.truncate(star);
    charset = charset.toUpper();
    if (charset == "UTF-8" || charset == "US-ASCII")
        return QString::fromUtf8(bytes);
    const iconv_t handle = iconv_open("UTF-8", charset.constData());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<iconv_t, IconvCloser> closer(new iconv_t(handle));
    // Four output bytes for each input byte plus a small reserve: 10 bytes in give room for 56.
    // Were it still too little, iconv would report an error and the result would be nullopt.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* outPointer = out.data();
    size_t outLeft = size_t(out.size());
    // The second call, without input, makes iconv write out what it still holds back and return to
    // its initial state; a stateful charset such as ISO-2022-JP is the reason to ask for it.
    if (iconv(handle, &in, &inLeft, &outPointer, &outLeft) == size_t(-1)
        || iconv(handle, nullptr, nullptr, &outPointer, &outLeft) == size_t(-1))
        return std::nullopt;
    // outLeft is what iconv did not use, so the uninitialized tail is cut off before the bytes are
    // read.
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

// RFC 2047: "=?ISO-2022-JP?B?...?=" words decoded, the white space between two of them
// dropped. A word that cannot be decoded stays as it was written.
QString DecodeHeaderWords(QByteArrayView value)
{
    QString out;
    // White space after a decoded word cannot be judged until the next piece is known. It is held
    // here, dropped if another decoded word follows and written out if that word turns out
    // undecodable.
    QString pendingSpace;
    bool lastWasEncoded = false;
    qsizetype i = 0;
    while (i < value.size()) {
        const qsizetype start = value.indexOf("=?", i);
        const auto plain = [&](qsizetype end) {
            const QByteArrayView text = value.sliced(i, end - i);
            if (lastWasEncoded && text.trimmed().isEmpty()) {
                pendingSpace = QString::fromUtf8(text);
            } else {
                out += pendingSpace + QString::fromUtf8(text);
                pendingSpace.clear();
                lastWasEncoded = false;
            }
        };
        if (start < 0) {
            plain(value.size());
            break;
        }
        // For "=?UTF-8?B?44GC?=" the start is 0, q1 is 7, q2 is 9 and the end is 14, so the text
        // is "44GC" and reading resumes at 16.
        const qsizetype q1 = value.indexOf('?', start + 2);
        const qsizetype q2 = q1 < 0 ? -1 : value.indexOf('?', q1 + 1);
        // Starts after q2, because in a Q word such as "?Q?=E3" the question mark at q2 and the
        // "=" after it would be taken for the closing "?=".
        const qsizetype end = q2 < 0 ? -1 : value.indexOf("?=", q2 + 1);
        // Requires exactly one character between q1 and q2, the encoding letter. Otherwise only
        // the "=?" is passed through as text, and the search goes on right behind it, so a proper
        // word further on is still found.
        if (end < 0 || q2 != q1 + 2) {
            plain(start + 2);
            i = start + 2;
            continue;
        }
        plain(start);
        const QByteArray charset = value.sliced(start + 2, q1 - start - 2).toByteArray();
        // Setting this bit turns "B" and "Q" into lower case and leaves "b" and "q" alone.
        const char encoding = char(value[q1 + 1] | 0x20);
        const QByteArrayView text = value.sliced(q2 + 1, end - q2 - 1);
        std::optional<QString> decoded;
        if (encoding == 'b')
            decoded = ConvertCharset(QByteArray::fromBase64(text.toByteArray()), charset);
        else if (encoding == 'q')
            decoded = ConvertCharset(DecodeQuotedPrintable(text, true), charset);
        if (decoded) {
            out += *decoded;
            pendingSpace.clear();
            lastWasEncoded = true;
        } else {
            out += pendingSpace + QString::fromUtf8(value.sliced(start, end + 2 - start));
            pendingSpace.clear();
            lastWasEncoded = false;
        }
        i = end + 2;
    }
    // Blanks left over after a final decoded word are dropped.
    return out + (lastWasEncoded ? QString() : pendingSpace);
}

// RFC 3834's Auto-Submitted (anything but "no"), the fields vacation programs write, and
// the subjects mail programs give their automatic replies.
bool IsAutomatic(const Fields& fields, const QString& subject)
{
    if (const auto submitted = fields.value("auto-submitted")) {
        // Parameters may follow the keyword, so the value is cut at the first ";" before it is
        // compared.
        const QByteArray value = Trimmed(submitted->split(';').first()).toLower();
        if (!value.isEmpty() && value != "no")
            return true;
    }
    // The presence of one of these fields is enough; its value is not looked at.
    for (const char* name : {"x-autoreply", "x-autorespond", "x-autoresponder"})
        if (fields.value(name))
            return true;
    if (const auto precedence = fields.value("precedence"); precedence && precedence->toLower() == "auto_reply")
        return true;
    const QString text = subject.trimmed();
    // These words count anywhere in the subject, the English ones below only at its start: "Re:
    // 自動返信" is automatic, "Re: Automatic reply" is not. The subject must already be decoded, or
    // the Japanese words would be hidden in encoded words.
    for (const char16_t* word : {u"自動応答", u"自動返信"})
        if (text.contains(QString::fromUtf16(word)))
            return true;
    for (const char16_t* prefix : {u"Auto:", u"Automatic reply", u"Auto-Reply", u"Autoreply", u"Out of Office"})
        if (text.startsWith(QString::fromUtf16(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

// Order matters here: the size is checked before parsing, the report parts are read before the
// fallbacks that depend on what they found, and the subject is decoded before IsAutomatic looks at
// it.
ReturnedMail ReadReturnedMail(QByteArrayView message)
{
    if (message.size() > kMaxReturnedMailBytes)
        Refuse(u"大きすぎます ("_qs + QString::number(message.size()) + u" バイト)"_qs);
    const Entity top = ReadEntity(message);
    if (top.fields.isEmpty())
        Refuse(u"ヘッダーがありません"_qs);
    ReturnedMail mail;
    mail.sender = MailboxOf(top.fields.value("from").value_or(QByteArray()));
    mail.subject = DecodeHeaderWords(top.fields.value("subject").value_or(QByteArray()));
    for (const char* name : {"to", "cc"})
        for (const QByteArray& list : top.fields.values(name))
            AppendMailboxes(list, mail.recipients);
    int parts = 0;
    ReadPart(top, mail, 0, parts);
    // Consulted only when no report part was found, so one failure is not listed from both
    // sources. The field names addresses alone; status and diagnostic text therefore stay empty.
    if (!mail.isBounce) {
        if (const auto failed = top.fields.value("x-failed-recipients")) {
            mail.isBounce = true;
            for (const QByteArray& address : failed->split(',')) {
                if (mail.hardBounces.size() >= kMaxRecipients)
                    Refuse(u"宛先が多すぎます"_qs);
                if (!Trimmed(address).isEmpty())
                    mail.hardBounces.append({RecipientAddress(address), QString(), QString()});
            }
        }
    }
    // Limited to bounces, because an ordinary reply may quote such lines without being about a
    // failed delivery. One identifier found earlier is enough to skip the search.
    if (mail.isBounce && mail.originalMessageId.isEmpty() && mail.originalListId.isEmpty())
        ReadOriginalHeadersInText(top.body, mail);
    // Judged separately from isBounce, so a mail can be both a bounce and automatic.
    mail.automatic = IsAutomatic(top.fields, mail.subject);
    return mail;
}

}  // namespace yorukana
