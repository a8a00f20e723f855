/*
 * Stores condition text through the shared text-file functions, so loading accepts UTF-8 too, and
 * then makes the line ends CR LF.
 */
#include "sending/ConditionFiles.h"

#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/ConditionText.h"

namespace yorukana {

QString ConditionFolder()
{
    return DataFolder() + u"where";
}

void SaveConditionFile(const QString& path, const QString& display)
{
    WriteTextFile(path, display);
}

QString LoadConditionFile(const QString& path)
{
    return DisplayFormFromEditor(ReadTextFile(path));
}

}  // namespace yorukana
