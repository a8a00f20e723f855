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
// `returnFinal` back, and the text to end in the single-byte state. With `lineBreaksSingle`
// no character of the double-byte state may begin with CR or LF.
inline void ExpectIso2022jpStructure(QByteArrayView bytes, char returnFinal, bool lineBreaksSingle)
{
    bool doubleByte = false;
    qsizetype i = 0;
    while (i < bytes.size()) {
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
            if (lineBreaksSingle)
                Expect(bytes[i] != '\r' && bytes[i] != '\n', "line break in the double-byte state");
            i += 2;
        } else {
            ++i;
        }
    }
    Expect(!doubleByte, "text ends in the double-byte state");
}

}  // namespace yorukana::fuzz
