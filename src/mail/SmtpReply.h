#pragma once
// One SMTP server reply: a three-digit code and one or more lines of text
// ("250-first", "250 last"), and the parser that assembles it from received lines.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace yorukana {

struct SmtpReply {
    int code = 0;
    QStringList lines;  // the text after the code of each line

    bool positive() const { return code >= 200 && code < 300; }
    bool intermediate() const { return code >= 300 && code < 400; }
    // "550 5.1.1 unknown user": the code and every line's text, as the user should see it.
    QString text() const;
};

// Longest reply line taken, and most lines of one reply: a server that goes on past
// them is broken or hostile, and the conversation ends instead of filling memory.
inline constexpr qsizetype kMaxReplyLineLength = 2048;
inline constexpr int kMaxReplyLines = 512;

class SmtpReplyParser {
public:
    // Adds one received line without its line end. Returns true when it completed the
    // reply, which take() then hands out. Throws MailError on a line that is no reply
    // line, a code that changes inside a reply, or a reply past the limits.
    bool addLine(QByteArrayView line);
    SmtpReply take();

private:
    SmtpReply reply_;
    bool complete_ = false;
};

}  // namespace yorukana
