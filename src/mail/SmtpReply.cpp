/*
 * Assembles an SMTP reply line by line: addLine checks each line and collects its text until one
 * without a hyphen after the code ends the reply, and take hands it out and resets the parser.
 */
#include "mail/SmtpReply.h"

#include "mail/MailError.h"

namespace yorukana {

namespace {

// Text for display: bytes decoded as UTF-8, control characters shown as "?" so a reply
// cannot break the line of a message box or a log.
QString ReplyText(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return text;
}

QString Shown(QByteArrayView line)
{
    // The limit counts bytes before decoding; qMin keeps first() within a shorter line.
    return ReplyText(line.first(qMin<qsizetype>(line.size(), 80)));
}

}  // namespace

QString SmtpReply::text() const
{
    QString result = QString::number(code);
    for (const QString& line : lines)
        if (!line.isEmpty())
            result += u' ' + line;
    return result;
}

bool SmtpReplyParser::addLine(QByteArrayView line)
{
    // A completed reply that was not taken is dropped here, so its lines cannot mix with the next
    // reply's.
    if (complete_)
        reply_ = {}, complete_ = false;
    if (line.size() > kMaxReplyLineLength)
        throw MailError(u"サーバの応答行が長すぎます"_qs);
    const bool digits = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9'
                        && line[2] >= '0' && line[2] <= '9';
    // A bare "250" counts as a last line with empty text.
    const char separator = line.size() > 3 ? line[3] : ' ';
    if (!digits || (separator != ' ' && separator != '-'))
        throw MailError(u"サーバの応答が不正です: "_qs + Shown(line));
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!reply_.lines.isEmpty() && code != reply_.code)
        throw MailError(u"サーバの応答が不正です: "_qs + Shown(line));
    if (reply_.lines.size() >= kMaxReplyLines)
        throw MailError(u"サーバの応答が長すぎます"_qs);
    reply_.code = code;
    // Empty text is appended too: a non-empty list is what marks a reply as begun for the code
    // comparison above.
    reply_.lines.append(line.size() > 4 ? ReplyText(line.sliced(4)) : QString());
    complete_ = separator == ' ';
    return complete_;
}

SmtpReply SmtpReplyParser::take()
{
    SmtpReply reply = std::move(reply_);
    reply_ = {};
    complete_ = false;
    return reply;
}

}  // namespace yorukana
