// EncodeSubject over any bytes: a header that stays a header, however odd the subject.

#include "FuzzCheck.h"
#include "mail/jconvert.h"

#include <QList>
#include <QRegularExpression>

#include <cstdint>

using namespace yorukana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray field = EncodeSubject(text);

    // Only printable ASCII and white space, and CR LF only as a fold before white space:
    // nothing in a subject can end the field or start another.
    for (qsizetype i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c == '\r') {
            fuzz::Expect(i + 2 < field.size() && field[i + 1] == '\n', "CR without LF");
            fuzz::Expect(field[i + 2] == ' ' || field[i + 2] == '\t', "fold without white space");
            ++i;
            continue;
        }
        fuzz::Expect(c == '\t' || (c >= 0x20 && c < 0x7F), "control or 8-bit byte in the field");
    }

    static const QRegularExpression word(QStringLiteral("=\\?ISO-2022-JP\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    qsizetype lineStart = 0;
    for (qsizetype lineNumber = 0; lineStart <= field.size(); ++lineNumber) {
        qsizetype lineEnd = field.indexOf("\r\n", lineStart);
        if (lineEnd < 0)
            lineEnd = field.size();
        const QString line = QString::fromLatin1(field.sliced(lineStart, lineEnd - lineStart));
        fuzz::Expect(lineNumber == 0 || !line.trimmed().isEmpty(), "blank folded line");
        const qsizetype length = line.size() + (lineNumber == 0 ? kSubjectPrefixLength : 0);
        if (length > 75) {
            // Only raw text that fits no line may make a line long.
            QString raw = line;
            raw.remove(word);
            fuzz::Expect(raw.size() > 45, "line too long");
        }
        lineStart = lineEnd + 2;
    }

    // Text that already holds an escape or an encoded word of its own passes through as
    // written: the words to check are the ones the encoder made.
    if (text.contains('\x1b') || text.contains("=?"))
        return 0;
    for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromLatin1(field))) {
        fuzz::Expect(m.capturedLength() <= 75, "encoded word longer than 75");
        const auto decoded = QByteArray::fromBase64Encoding(m.captured(1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        fuzz::Expect(bool(decoded), "bad Base64 in an encoded word");
        fuzz::ExpectIso2022jpStructure(*decoded);
    }
    return 0;
}
