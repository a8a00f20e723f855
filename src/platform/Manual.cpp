#include "platform/Manual.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace yorukana {

QString ManualPath()
{
    // The install step puts the manual at this path relative to the programs, whatever
    // the prefix, so an installation moved as a whole still finds it.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(YORUKANA_MANUAL_FROM_PROGRAM));
    if (QFileInfo::exists(installed))
        return installed;
    const QString sources = QStringLiteral(YORUKANA_MANUAL_IN_SOURCES);
    if (QFileInfo::exists(sources))
        return sources;
    return installed;
}

}  // namespace yorukana
