#include "sending/ConditionFiles.h"

#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/ConditionText.h"

namespace yorukana {

QString ConditionFolder()
{
    return DataFolder() + u"where";
}

bool SaveConditionFile(const QString& path, const QString& display)
{
    // Exact forms only: 〜 read back as ～ would compare unequal to the names it was
    // written to select.
    return WriteTextFileKeepingText(path, display, Cp932Fit::SameOnReading);
}

QString LoadConditionFile(const QString& path)
{
    return DisplayFormFromEditor(ReadTextFile(path));
}

}  // namespace yorukana
