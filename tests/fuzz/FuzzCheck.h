#pragma once
// What the fuzz targets share: a failed expectation stops the fuzzer with a message, and
// ISO-2022-JP is walked the way a reader walks it.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdio>
#include <cstdlib>

namespace yorukana::fuzz {

inline void Expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken expectation: %s\n", what);
        std::abort();
    }
}

// Walks ISO-2022-JP as a reader does: single bytes one by one, double bytes in pairs, an
// ESC switching state. Expects every switch to be ESC $ B into double bytes and
// `returnFinal` back, the text to end in the single-byte state, no byte of 0x80 or above,
// and every byte of a double-byte character within 0x21-0x7E, so that no line break,
// control character or 8-bit byte hides in one.
inline void ExpectIso2022jpStructure(QByteArrayView bytes, char returnFinal)
{
    auto inRows = [](char c) { return c >= 0x21 && c <= 0x7E; };
    bool doubleByte = false;
    qsizetype i = 0;
    while (i < bytes.size()) {
        Expect(static_cast<unsigned char>(bytes[i]) < 0x80, "8-bit byte in ISO-2022-JP");
        if (bytes[i] == '\x1b') {
            Expect(i + 2 < bytes.size(), "escape cut off");
            if (doubleByte)
                Expect(bytes[i + 1] == '(' && bytes[i + 2] == returnFinal, "wrong return escape");
            else
                Expect(bytes[i + 1] == '$' && bytes[i + 2] == 'B', "wrong escape into double bytes");
            doubleByte = !doubleByte;
            i += 3;
        } else if (doubleByte) {
            Expect(i + 1 < bytes.size(), "double-byte character cut off");
            Expect(inRows(bytes[i]) && inRows(bytes[i + 1]), "double-byte character outside 0x21-0x7E");
            i += 2;
        } else {
            ++i;
        }
    }
    Expect(!doubleByte, "text ends in the double-byte state");
}

}  // namespace yorukana::fuzz
