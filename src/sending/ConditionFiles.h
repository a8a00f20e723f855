#pragma once
// Condition files (".whr"): a free condition's display form, exactly as the editor shows
// it, in CP932 with CR LF line ends, no header. They live in DataFolder + "where".

#include "platform/Error.h"

#include <QString>

namespace yorukana {

// The folder the editor's file dialogs start in.
QString ConditionFolder();

// Writes the display form. Throws FileError with the system's message.
void SaveConditionFile(const QString& path, const QString& display);

// The display form of a file, every line end (CR LF, CR or LF) made CR LF. Throws
// FileError with the system's message.
QString LoadConditionFile(const QString& path);

}  // namespace yorukana
