#pragma once
// The one place where text meets Shift_JIS (code page 932).
// In memory every text is a QString; CP932 bytes exist only at the edges:
// files, byte limits, the body length count and mail.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace yorukana {

// The CP932 code of every UTF-16 unit as TryToCp932 with Cp932Fit::AnyForm takes it: one
// byte below 0x100, lead << 8 | trail above, kNoCp932Code for a unit CP932 has no form for
// (a surrogate has none). For converters that walk text themselves.
inline constexpr quint16 kNoCp932Code = 0xFFFF;
const quint16* Cp932CodeTable();

// QString -> CP932. A character with no CP932 form becomes "?".
QByteArray ToCp932(QStringView text);

// Which characters TryToCp932 takes.
enum class Cp932Fit {
    AnyForm,        // every character CP932 has a form for, its own or a look-alike (〜 as ～)
    SameOnReading,  // only those whose code reads back as the same character (not ¥, 〜, −)
};

// QString -> CP932 into out (which keeps its storage), in one pass: false as soon as a
// character does not fit, and out then holds nothing of use.
bool TryToCp932(QStringView text, Cp932Fit fit, QByteArray& out);

// CP932 -> QString. A byte sequence that is not CP932 becomes U+FFFD.
QString FromCp932(QByteArrayView bytes);
// The same into out, which keeps its storage: for text decoded piece after piece. Returns
// how many byte sequences became U+FFFD (CP932 itself has no U+FFFD, so any in out is one).
qsizetype FromCp932(QByteArrayView bytes, QString& out);

// The offset of the first byte that begins no CP932 character (what FromCp932 would
// replace), or -1 when every byte sequence is one.
qsizetype FirstInvalidCp932(QByteArrayView bytes);

// Length of the text in CP932 bytes (what the byte limits count).
qsizetype Cp932Length(QStringView text);

// True when every character of the text has a CP932 form.
bool IsCp932Representable(QStringView text);

// Positions of the characters CP932 has no form for, not even a look-alike (𠮷, emoji,
// Hangul, a combining mark): what TryToCp932 with Cp932Fit::AnyForm stops at. A surrogate
// pair is one character, found at its first unit.
QList<qsizetype> FindCharactersWithoutCp932Form(QStringView text);

// True when every byte is below 0x80: CP932, UTF-8 and Latin-1 all read such bytes alike.
bool IsAsciiBytes(QByteArrayView bytes);

// True when the text is pure single-byte CP932: ASCII or half-width katakana.
bool IsSingleByteCp932(QStringView text);

// For a double-byte code (lead << 8 | trail): the code of the same character in rows 1-94,
// the rows every ISO-2022-JP reader decodes. A code there already is its own answer. The
// IBM extensions (0xFA40-0xFC4B) repeat characters the code page also has in those rows;
// where a character has several codes there, JIS X 0208 comes first, then the NEC
// special row 13 (0x87xx), then the NEC-selected IBM extension rows 89-92 (0xED-0xEE):
// 0xFBFC 髙 gives 0xEEE0, 0xFA4A Ⅰ gives 0x8754, 0xFA54 ￢ gives 0x81CA. 0 when there is
// none: user-defined characters, and codes that are no character.
quint16 Cp932CodeInCommonRows(quint16 code);

// Positions of the user-defined characters (CP932 0xF040-0xF9FC): they mean something
// only on the machine that defined them, so mail cannot carry them.
QList<qsizetype> FindUserDefinedCharacters(QStringView text);

}  // namespace yorukana
