#pragma once
// Condition files (".whr"): a free condition's display form, exactly as the editor shows
// it, with CR LF line ends, no header: CP932 when each character reads back from it as
// itself, else UTF-8 with a byte order mark, since a condition with "?" in place of 𠮷
// selects other members. They live in DataFolder + "where".

#include "platform/Error.h"

#include <QString>

namespace yorukana {

// The folder the editor's file dialogs start in.
QString ConditionFolder();

// Writes the display form; true when the file is UTF-8. Throws FileError naming the file
// and why.
bool SaveConditionFile(const QString& path, const QString& display);

// The display form of a file, every line end (CR LF, CR or LF) made CR LF. Throws
// FileError with the system's message.
QString LoadConditionFile(const QString& path);

}  // namespace yorukana
