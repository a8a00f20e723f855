// EncodeHeaderText over any bytes.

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
    return 0;
}
