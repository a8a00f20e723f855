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
// ESC switching state. Expects every switch to be ESC $ B into double bytes, ESC ( B back
// to ASCII, or ESC ( J into JIS X 0201 Roman for nothing but its own ¥ (0x5C) and ‾ (0x7E),
// so that a \ or ~ never reads as one of those; no escape right after another; the text to
// end in ASCII, no byte of 0x80 or above, and every byte of a double-byte character within
// 0x21-0x7E, so that no line break, control character or 8-bit byte hides in one.
inline void ExpectIso2022jpStructure(QByteArrayView bytes)
{
    auto inRows = [](char c) { return c >= 0x21 && c <= 0x7E; };
    enum { Ascii, Double, Roman } state = Ascii;
    qsizetype i = 0;
    while (i < bytes.size()) {
        Expect(static_cast<unsigned char>(bytes[i]) < 0x80, "8-bit byte in ISO-2022-JP");
        if (bytes[i] == '\x1b') {
            Expect(i + 2 < bytes.size(), "escape cut off");
            const QByteArrayView escape = bytes.sliced(i, 3);
            const auto next = escape == "\x1b$B" ? Double : escape == "\x1b(B" ? Ascii : Roman;
            Expect(next != Roman || escape == "\x1b(J", "unknown escape");
            Expect(next != state, "escape into the state it is in");
            // WHATWG decoders refuse an escape that follows an escape.
            Expect(i < 3 || bytes[i - 3] != '\x1b', "two escapes side by side");
            state = next;
            i += 3;
        } else if (state == Double) {
            Expect(i + 1 < bytes.size(), "double-byte character cut off");
            Expect(inRows(bytes[i]) && inRows(bytes[i + 1]), "double-byte character outside 0x21-0x7E");
            i += 2;
        } else {
            Expect(state == Ascii || bytes[i] == 0x5C || bytes[i] == 0x7E, "JIS X 0201 Roman for other than ¥ and ‾");
            ++i;
        }
    }
    Expect(state == Ascii, "text ends outside ASCII");
}

}  // namespace yorukana::fuzz
