#pragma once
// Japanese mail on the wire: Shift_JIS (CP932) bytes become ISO-2022-JP, Base64 and
// RFC 2047 encoded words; text CP932 cannot carry becomes the same forms in UTF-8.
//
// The byte functions work on CP932 bytes because the conversion is arithmetic on those
// bytes; callers holding a QString convert with ToCp932 first, or use the QStringView
// overloads. Every function is pure and may run on any thread. None of them fails: any
// byte string is converted, valid Shift_JIS or not, and nothing is read past its end.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace yorukana {

// A JIS X 0208 code: the row byte, then the cell byte (あ is 0x24 0x22).
struct JisCode {
    quint8 row = 0;
    quint8 cell = 0;
    friend bool operator==(JisCode, JisCode) = default;
};

// The JIS code of one double-byte character, by arithmetic alone. No range check: codes
// outside JIS X 0208 (NEC specials, IBM extensions, user-defined) go through the same
// arithmetic, and some come out past 0x7E; the converters below mend those first.
JisCode SjisPairToJis(quint8 lead, quint8 trail);

struct HalfwidthKana {
    JisCode code;
    qsizetype next = 0;  // position after the katakana and after a sound mark merged into it
};

// The full-width JIS code of the half-width katakana at `position`, merging a following
// voiced or semi-voiced sound mark where a full-width character exists for the pair.
// Throws std::out_of_range when `position` does not hold a byte 0xA1-0xDF.
HalfwidthKana HalfwidthKanaToJis(QByteArrayView text, qsizetype position);

// The whole text as ISO-2022-JP, returning to single bytes with ESC ( J.
// Every byte it writes is below 0x80, and a double-byte character is two bytes of
// 0x21-0x7E. A character whose arithmetic would leave that range is mended first: an IBM
// extension character (CP932 0xFA40-0xFC4B) goes as the code of the same character in
// rows 1-94 (0xFBFC 髙 as 0xEEE0, JIS 0x7C62; 0xFA4A Ⅰ as 0x8754); any other such pair,
// a user-defined character or bytes that are no character, becomes the geta mark 〓
// (JIS 0x222E), the sign Japanese text uses for a character that cannot be shown. So does
// a lead byte in the last position, which has lost its trail byte: the loss stays visible
// and the output stays well-formed.
QByteArray SjisToIso2022jp(QByteArrayView text);

// RFC 4648 Base64, standard alphabet, padded, without line breaks.
QByteArray EncodeBase64(QByteArrayView bytes);

// Base64 as a body travels: lines of 76 characters (the last one shorter), each ended by
// CR LF. Empty input gives empty output.
QByteArray EncodeBase64Lines(QByteArrayView bytes);

// The body of a message: line ends (CR LF, LF or CR) made CR LF, a CR LF after the last
// line, converted with SjisToIso2022jp, in Base64 lines. A line end at the very end of the
// text adds no empty line; the empty text gives the empty body.
QByteArray EncodeBody(QByteArrayView text);
QByteArray EncodeBody(QStringView text);

// The display-name form of the From and To fields: ASCII runs copied unchanged, every run
// of non-ASCII characters one "=?ISO-2022-JP?B?...?=" word, never split and not folded.
// Spaces and tabs alone between two non-ASCII runs go inside the word, because readers
// drop white space between adjacent encoded words and "山田 太郎" would lose its space.
QByteArray EncodeHeaderText(QByteArrayView text);
QByteArray EncodeHeaderText(QStringView text);

// What precedes the subject on the first line of its field: "Subject: ".
inline constexpr qsizetype kSubjectPrefixLength = 9;

// The subject field's body, to be written after "Subject: " and ended by CR LF.
// The span from the first to the last whitespace-separated word that holds anything but
// printable ASCII becomes "B" encoded words in ISO-2022-JP (returning with ESC ( B,
// half-width katakana made full-width); the ASCII words before and after it stay as they
// are. Lines are folded with CR LF and white space so that none passes 75 characters,
// counting `firstLineUsed` characters already on the first line; only a run of ASCII or
// white space too long for any line can make one longer. Every encoded word is cut
// between characters and ends in the single-byte state, so it decodes on its own.
// Leading and trailing spaces and tabs are left out: they mean nothing in a subject and
// could only leave a blank-looking folded line.
QByteArray EncodeSubject(QByteArrayView text, qsizetype firstLineUsed = kSubjectPrefixLength);
QByteArray EncodeSubject(QStringView text);

// ---- UTF-8, for a message whose text CP932 has no form for ----
// These take text. A CP932 user-defined character (U+E000-U+E757) goes as the geta mark 〓
// here too: it means nothing on the reader's machine in either charset.

// The body as UTF-8, line ends made CR LF and a CR LF after the last line as EncodeBody
// makes them, in Base64 lines of 76 characters.
QByteArray EncodeBodyUtf8(QStringView text);

// A display name as "=?UTF-8?B?...?=" words: the whole name, so no comma or bracket of it
// can split its field. Folded with CR LF and a space so that no line passes 75 characters,
// counting `firstLineUsed` characters already on the first line; each word holds whole
// characters. Then a space and `tail` (the address in angle brackets), on a line of its own
// when it does not fit on the last.
QByteArray EncodeHeaderTextUtf8(QStringView text, qsizetype firstLineUsed, QByteArrayView tail = {});

// The subject field's body as EncodeSubject writes it, the span of words that hold
// anything but printable ASCII as "=?UTF-8?B?...?=" words; no character is split.
QByteArray EncodeSubjectUtf8(QStringView text, qsizetype firstLineUsed = kSubjectPrefixLength);

}  // namespace yorukana
