#include "platform/LogFile.h"

#include "platform/TextFile.h"

#include <QSaveFile>

namespace yorukana {
namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

void WriteLogFile(const QString& path, QStringView text)
{
    const QByteArray bytes = EncodeTextForFile(text);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size()
        || !file.commit())
        throw FileError(path + u": " + file.errorString());
}

void AppendLogFile(const QString& path, QStringView text)
{
    const QByteArray bytes = EncodeTextForFile(text);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly) || !file.setPermissions(kOwnerOnly)
        || file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(path + u": " + file.errorString());
}

void OpenLogFile(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) || !file.setPermissions(kOwnerOnly))
        throw FileError(file.fileName() + u": " + file.errorString());
}

}  // namespace yorukana
