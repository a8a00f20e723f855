#pragma once
// The files in which the program tells what it did to members: the send error logs, the
// import log, the logs of the mailbox scan and of renumbered members. They hold members'
// addresses, so every one is made here, readable by the user alone like the store,
// whatever the umask or the mode of a file it replaces. They are UTF-8 with CR LF line
// ends, so that names and server replies of any script read back in any editor.

#include "platform/Error.h"

#include <QFile>
#include <QString>

namespace yorukana {

// Writes the text as the log at path, replacing a file that is there only once all of it
// is written. Throws FileError.
void WriteLogFile(const QString& path, QStringView text);

// Adds the text at the end of the log at path, made when missing. Throws FileError.
void AppendLogFile(const QString& path, QStringView text);

// Opens the log at path for writing from its start, emptied, for a log written line by
// line (each line as UTF-8 with CR LF). Throws FileError.
void OpenLogFile(QFile& file);

}  // namespace yorukana
