#pragma once
// Byte limits counted in Shift_JIS, for fields the store and the mail headers hold to a size.

#include <QString>

namespace yorukana {

// The longest start of the text whose Shift_JIS form fits in the given bytes, cut between
// characters (a surrogate pair or a double-byte character is kept whole or left out).
QString TruncateToCp932Bytes(const QString& text, qsizetype bytes);

}  // namespace yorukana
