#pragma once
// Checks on text that must stay on one line wherever it goes: an address or a name that
// reaches a mail header, a file line or a command line.

#include <QString>
#include <QStringView>

namespace yorukana {

// True when the text holds a control character: any of U+0000..U+001F (NUL, tab, CR, LF
// among them), DEL or U+0080..U+009F. In an address or a display name such a character
// could end a header line or an SMTP command early and start one of the sender's choosing.
bool HasControlCharacter(QStringView text);

// The text with each control character written as "<U+000A>", for a line of a log that
// must stay one line and show what was there.
QString ShowControlCharacters(QStringView text);

}  // namespace yorukana
