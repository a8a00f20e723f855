// EncodeHeaderText and the folded display-name form over any bytes.

#include "FuzzCheck.h"
#include "mail/jconvert.h"

#include <QRegularExpression>

#include <cstdint>

using namespace yorukana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray header = EncodeHeaderText(text);

    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        fuzz::Expect(header == text, "ASCII changed");
    for (char c : header)
        fuzz::Expect(static_cast<unsigned char>(c) < 0x80, "8-bit byte left in a header");

    // The folded form of a name the message builder takes (no control characters but a
    // tab): the field stays one field, every fold before white space, no line left blank,
    // and the address whole at its end.
    bool controls = false;
    for (char c : text)
        controls = controls || ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F);
    const QByteArray name = controls ? QByteArray("<a@example.jp>") : EncodeDisplayName(text, 6, "<a@example.jp>");
    fuzz::Expect(name.endsWith("<a@example.jp>"), "address lost");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        fuzz::Expect(c < 0x80, "8-bit byte in a display name");
        if (c == '\r') {
            fuzz::Expect(i + 3 < name.size() && name[i + 1] == '\n', "CR without LF");
            fuzz::Expect(name[i + 2] == ' ' || name[i + 2] == '\t', "fold without white space");
            fuzz::Expect(name[i + 3] != '\r', "blank folded line");
        }
    }

    // Text that already holds an escape or an encoded word of its own passes through as
    // written: the words to check are the ones the encoder made.
    if (text.contains('\x1b') || text.contains("=?"))
        return 0;
    static const QRegularExpression word(QStringLiteral("=\\?ISO-2022-JP\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromLatin1(header))) {
        const auto decoded = QByteArray::fromBase64Encoding(m.captured(1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        fuzz::Expect(bool(decoded), "bad Base64 in an encoded word");
        fuzz::ExpectIso2022jpStructure(*decoded);
    }
    for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromLatin1(name))) {
        fuzz::Expect(m.capturedLength() <= kMaxEncodedWord, "encoded word longer than 75");
        const auto decoded = QByteArray::fromBase64Encoding(m.captured(1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        fuzz::Expect(bool(decoded), "bad Base64 in an encoded word");
        fuzz::ExpectIso2022jpStructure(*decoded);
    }
    return 0;
}
