#pragma once
// Every address pattern of the program: the address check, the address finder over free
// text, and the checks of the import and of the list check.
//
// A pattern is searched anywhere in the text, the first match wins and need not cover the
// whole text. "." stops at a line break (CR or LF); a negated class crosses it. Letter case
// is ignored for ASCII letters only: nothing outside ASCII counts as a letter of a mail
// address, not even the Kelvin sign that Unicode folds to "k".

#include <QString>
#include <QStringList>
#include <QStringView>

namespace yorukana {

// True when "(.+)@([a-z0-9-]+\.)+([a-z]+)" is found in the text.
bool IsMailAddress(QStringView text);

struct NameAndAddress {
    QString name;
    QString address;
    friend bool operator==(const NameAndAddress&, const NameAndAddress&) = default;
};

// The address found in free text, else the whole text as the name. The address is the
// match of "([^\:^\[^<]+@)([a-z0-9-\.]+)([a-z]+)[\]>]*" without its closing "]" and ">";
// so a name before "<", "[" or ":" is cut off, while spaces and line breaks before "@"
// stay in the address.
NameAndAddress SplitNameAndAddress(QStringView text);

// The import's address check: ".+@([a-z0-9-]+\.)+[a-z]+" is found, every character is
// single-byte in CP932 (the member dialog refuses double-byte addresses the same way)
// and the whole text is one plain mailbox (mail/Mailbox.h), as the member dialog asks.
bool IsImportableAddress(QStringView address);

// Text dropped on the member list as the drop keeps it: cut at its first NUL, spaces
// and control characters removed at both ends.
QString DroppedText(QStringView dropped);

// The search of the member list: the indexes of the texts that contain search, letter
// case significant; an empty search finds nothing.
QList<qsizetype> FindAddressRows(const QStringList& addresses, QStringView search);

// The list check: the index of the first text without a match of
// ".+@([a-z0-9\-]+\.)+[a-z]+", or that is no plain mailbox (mail/Mailbox.h: a character
// outside ASCII, a space, a second address), so a send would pass it over; -1 when every
// one passes.
qsizetype FirstBadAddressRow(const QStringList& addresses);

// Why the list check stopped at this address, for the line after "エラーが見つかりました。".
QString BadAddressReason(const QString& address);

}  // namespace yorukana
