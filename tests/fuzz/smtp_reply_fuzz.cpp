// The SMTP reply parser over any bytes, split into lines as the connection splits them.

#include "FuzzCheck.h"
#include "mail/MailError.h"
#include "mail/SmtpReply.h"

#include <cstdint>

using namespace yorukana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    SmtpReplyParser parser;
    qsizetype start = 0;
    while (start < input.size()) {
        qsizetype end = input.indexOf('\n', start);
        // Bytes after the last LF still form a line, so input without any LF reaches the parser
        // too.
        if (end < 0)
            end = input.size();
        QByteArrayView line = input.sliced(start, end - start);
        // Only one CR goes: "250 ok\r\r\n" hands the parser "250 ok\r".
        if (line.endsWith('\r'))
            line.chop(1);
        // After an unterminated tail this is size + 1, which ends the loop.
        start = end + 1;
        try {
            // A true result means the reply is complete, and only then is it taken.
            if (parser.addLine(line)) {
                const SmtpReply reply = parser.take();
                fuzz::Expect(reply.code >= 200 && reply.code <= 599, "code out of range");
                fuzz::Expect(!reply.lines.isEmpty() && reply.lines.size() <= kMaxReplyLines, "line count");
                for (const QString& text : reply.lines)
                    for (QChar c : text)
                        fuzz::Expect(c.unicode() >= 0x20 && c.unicode() != 0x7F, "control character in reply text");
                fuzz::Expect(reply.text().startsWith(QString::number(reply.code)), "text without its code");
            }
        } catch (const MailError& e) {
            fuzz::Expect(!e.text().isEmpty(), "error without text");
            // A fresh parser keeps lines gathered before the error out of the next reply.
            parser = SmtpReplyParser();
        }
    }
    return 0;
}
