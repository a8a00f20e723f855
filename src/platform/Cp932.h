#pragma once
// The one place where text meets Shift_JIS (code page 932).
// In memory every text is a QString; CP932 bytes exist only at the edges:
// files, byte limits, the body length count and mail.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace yorukana {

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

// Length of the text in CP932 bytes (what the byte limits count).
qsizetype Cp932Length(QStringView text);

// True when every character of the text has a CP932 form.
bool IsCp932Representable(QStringView text);

// True when every byte is below 0x80: CP932, UTF-8 and Latin-1 all read such bytes alike.
bool IsAsciiBytes(QByteArrayView bytes);

// True when the text is pure single-byte CP932: ASCII or half-width katakana.
bool IsSingleByteCp932(QStringView text);

}  // namespace yorukana
