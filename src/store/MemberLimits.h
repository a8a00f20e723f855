#pragma once
// How long a member's name, address and home page may be. Far longer than any real one
// and far below what a statement or a condition may handle: one value that is megabytes
// long would make every backup, condition and send read it again and again. Every way in
// (the member dialog, the command line, the import) refuses a longer value; a value
// stored before the limits came is kept and still backed up.

#include <QStringView>

namespace yorukana {

inline constexpr qsizetype kMemberNameLimit = 256;     // characters of UserName
inline constexpr qsizetype kMemberAddressLimit = 254;  // characters of UserAdrs, as a mail path takes
inline constexpr qsizetype kMemberUrlLimit = 2048;     // characters of url

// Characters, a surrogate pair counting as one.
inline qsizetype CharacterCount(QStringView text)
{
    qsizetype count = text.size();
    for (QChar c : text)
        count -= c.isLowSurrogate();
    return count;
}

}  // namespace yorukana
