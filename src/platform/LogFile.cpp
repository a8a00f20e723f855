#include "platform/LogFile.h"

#include "platform/SystemText.h"
#include "platform/TextFile.h"

#include <QSaveFile>

namespace yorukana {
namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QByteArray LogBytes(QStringView text)
{
    return WithCrLfLineEnds(text).toUtf8();
}

}  // namespace

void WriteLogFile(const QString& path, QStringView text)
{
    const QByteArray bytes = LogBytes(text);
    QSaveFile file(path);
    // The bytes reach the system only at the flush: on a full disk it is the flush that
    // fails, and the commit would still say yes, leaving an empty log.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size()
        || !file.flush() || !file.commit())
        throw FileError(FileFailureText(u"書き込めません"_qs, path, file));
}

void AppendLogFile(const QString& path, QStringView text)
{
    const QByteArray bytes = LogBytes(text);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly) || !file.setPermissions(kOwnerOnly)
        || file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(FileFailureText(u"書き込めません"_qs, path, file));
}

void OpenLogFile(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) || !file.setPermissions(kOwnerOnly))
        throw FileError(FileFailureText(u"作れません"_qs, file.fileName(), file));
}

}  // namespace yorukana
