#pragma once
// Japanese mail on the wire: Shift_JIS (CP932) bytes become ISO-2022-JP, Base64 and
// RFC 2047 encoded words; text ISO-2022-JP does not carry becomes the same forms in UTF-8.
//
// The byte functions work on CP932 bytes because the conversion is arithmetic on those
// bytes; callers holding a QString convert with ToMailCp932 first, or use the QStringView
// overloads. Every function is pure and may run on any thread. None of them fails: any
// byte string is converted, valid Shift_JIS or not, and nothing is read past its end.
//
// ISO-2022-JP as written here: ASCII as ASCII (every return to single bytes is ESC ( B),
// JIS X 0208 between ESC $ B and the return, half-width katakana as the full-width ones of
// JIS X 0208, and JIS X 0201 Roman (ESC ( J) only for the two characters that need it, ¥
// and ‾. CP932 spells those with the bytes of \ and ~, so the byte functions take one
// extension of CP932: the pairs 0x80 0x5C and 0x80 0x7E (0x80 is no CP932 byte) stand for
// ¥ and ‾. ToMailCp932 writes them.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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

// The first byte of the pairs that stand for ¥ (0x80 0x5C) and ‾ (0x80 0x7E).
inline constexpr quint8 kRomanMark = 0x80;

// How much of a text ISO-2022-JP carries so that every reader reads it back.
enum class Iso2022jpFit : quint8 {
    // All of it: ASCII, ¥ and ‾, JIS X 0208 (rows 1-84 as CP932 spells them), half-width
    // katakana (sent full-width) and user-defined characters (sent as 〓 in every charset).
    Carried,
    // Also 機種依存文字: the NEC specials of row 13 (① ㈱ Ⅰ ㍻) and the IBM extensions
    // (髙 﨑 德). They go as CP932's codes in rows 1-94, which readers built on the WHATWG
    // decoder read but glibc's and Python's do not.
    Cp932Rows,
    // Also characters CP932 has no form for (𠮷, emoji, Hangul): they go as "?".
    NoCp932Form,
};

// QString -> the bytes the functions below take: CP932 with ¥ and ‾ marked, "?" for a
// character CP932 has no form for (a surrogate pair is one). Returns how much of the text
// ISO-2022-JP carries. `out` keeps its storage.
Iso2022jpFit ToMailCp932(QStringView text, QByteArray& out);
QByteArray ToMailCp932(QStringView text);

// ToMailCp932's answer without the bytes.
Iso2022jpFit Iso2022jpFitOf(QStringView text);

// A character of a text that ISO-2022-JP does not carry for every reader.
struct CharacterBeyond {
    qsizetype position = 0;
    qsizetype length = 1;  // 2 for a surrogate pair
    Iso2022jpFit fit = Iso2022jpFit::Cp932Rows;
    bool operator==(const CharacterBeyond&) const = default;
};

// Every such character of the text, in order.
QList<CharacterBeyond> FindCharactersBeyondIso2022jp(QStringView text);

// The whole text as ISO-2022-JP, returning to ASCII with ESC ( B.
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

// The longest encoded word RFC 2047 allows.
inline constexpr qsizetype kMaxEncodedWord = 75;

// The display-name form on one line: ASCII runs copied unchanged, every run of non-ASCII
// characters as "=?ISO-2022-JP?B?...?=" words, as many as it takes for none to pass
// kMaxEncodedWord characters, one space between them (which readers drop), each cut
// between characters and decoding on its own. Spaces and tabs alone between two non-ASCII
// runs go inside the words, because readers drop white space between adjacent encoded
// words and "山田 太郎" would lose its space.
QByteArray EncodeHeaderText(QByteArrayView text);
QByteArray EncodeHeaderText(QStringView text);

// A display name as the From, To and List-Id fields hold it, then a space and `tail` (the
// address in angle brackets, or ":;" for a group), folded with CR LF and a space so that
// no line passes 75 characters, counting `firstLineUsed` characters already on the first
// line; only an ASCII word too long for any line can make one longer. A name of ASCII
// alone is a quoted string, folded at its blanks. A name with non-ASCII characters keeps
// its ASCII words as they are and has its non-ASCII runs as encoded words, unless an
// encoded word would stand against other text or beside a character that ends a phrase
// ("ABC日本", "山田, 太郎"): such a name, and an ASCII one holding "=?" (which readers would
// take for the start of an encoded word), is encoded words as a whole.
QByteArray EncodeDisplayName(QByteArrayView text, qsizetype firstLineUsed, QByteArrayView tail = {});
QByteArray EncodeDisplayName(QStringView text, qsizetype firstLineUsed, QByteArrayView tail = {});

// What precedes the subject on the first line of its field: "Subject: ".
inline constexpr qsizetype kSubjectPrefixLength = 9;

// The subject field's body, to be written after "Subject: " and ended by CR LF.
// The span from the first to the last whitespace-separated word that holds anything but
// printable ASCII, or "=?" (which readers would take for an encoded word of its own),
// becomes "B" encoded words in ISO-2022-JP (half-width katakana made full-width); the
// ASCII words before and after it stay as they are. Lines are folded with CR LF and white
// space so that none passes 75 characters, counting `firstLineUsed` characters already on
// the first line; only a run of ASCII or white space too long for any line can make one
// longer. Every encoded word is cut between characters and ends in ASCII, so it decodes
// on its own. Leading and trailing spaces and tabs are left out: readers drop them from
// a field anyway, and they could only leave a blank-looking folded line
// (SubjectEdgeBlanks tells whether a subject has any).
QByteArray EncodeSubject(QByteArrayView text, qsizetype firstLineUsed = kSubjectPrefixLength);
QByteArray EncodeSubject(QStringView text);

// True when the subject starts or ends with a space or a tab, which EncodeSubject leaves out.
bool SubjectEdgeBlanks(QStringView subject);

// ---- UTF-8, for a message whose text ISO-2022-JP does not carry ----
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
