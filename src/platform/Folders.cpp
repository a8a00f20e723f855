/*
 * Settles where data and documents live: a command-line override wins, then an environment
 * variable, then a place under the standard user folders. ApplyFolderOverrides fills two strings
 * that DataFolder and DocumentsFolder read on each call, so it must run before the first path is
 * asked for. Folder results end with "/", which lets StoreFilePath append a file name directly.
 */
#include "platform/Folders.h"
#include "platform/SystemText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace yorukana {
namespace {

// Empty means not given, so "--data-dir=" falls through to the environment variable and then the
// default.
QString dataOverride;
QString documentsOverride;

QString WithSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString FromEnvironment(const char* name)
{
    return qEnvironmentVariable(name);
}

}  // namespace

QStringList ApplyFolderOverrides(const QStringList& arguments)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Moves i past a value it consumes: "--data-dir /x list" leaves just "list". A flag that
        // comes last with no value is not taken and stays in the rest.
        auto take = [&](const QString& flag, QString& target) {
            if (a == flag && i + 1 < arguments.size()) {
                target = arguments[++i];
                return true;
            }
            if (a.startsWith(flag + u'=')) {
                target = a.mid(flag.size() + 1);
                return true;
            }
            return false;
        };
        if (take(QStringLiteral("--data-dir"), dataOverride) || take(QStringLiteral("--documents-dir"), documentsOverride))
            continue;
        rest.append(a);
    }
    return rest;
}

QString DataFolder()
{
    // A relative folder is resolved against the current directory at the time of the call.
    if (!dataOverride.isEmpty())
        return WithSlash(QDir(dataOverride).absolutePath());
    const QString env = FromEnvironment("YORUKANA_DATA_DIR");
    if (!env.isEmpty())
        return WithSlash(QDir(env).absolutePath());
    return DefaultDataFolder();
}

QString DefaultDataFolder()
{
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quenlit/Yorukana2");
}

bool DataFolderIsDefault()
{
    // The same folder by another spelling ("..", a trailing slash, a symbolic link) is
    // the same folder: compared as the file system resolves it, or as written while it
    // does not exist yet.
    const auto resolved = [](const QString& path) {
        // canonicalFilePath is empty for a path that does not exist.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
    };
    return resolved(DataFolder()) == resolved(DefaultDataFolder());
}

QString DocumentsFolder()
{
    if (!documentsOverride.isEmpty())
        return WithSlash(QDir(documentsOverride).absolutePath());
    const QString env = FromEnvironment("YORUKANA_DOCUMENTS_DIR");
    if (!env.isEmpty())
        return WithSlash(QDir(env).absolutePath());
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/ヨルカナ");
}

QString StoreFilePath()
{
    return DataFolder() + u"Yorukana.db";
}

bool EnsureFolder(const QString& path)
{
    return QDir().mkpath(path);
}

QString FolderFailureText(const QString& path)
{
    // Saved first, because the file checks below can change errno. Call this straight after the
    // failed EnsureFolder.
    const int error = errno;
    QString reason = QFileInfo(path).isFile() ? u"同じ名前のファイルがあります"_qs : PathProblem(path, error);
    // That a folder still to be made is absent explains nothing, so the errno reason replaces it;
    // with errno 0 the message ends without a reason.
    if (reason == u"ファイルがありません")
        reason = ErrnoReason(error);
    return u"フォルダ "_qs + QDir::toNativeSeparators(path) + u" を作れません"
           + (reason.isEmpty() ? QString() : QString(u": " + reason));
}

}  // namespace yorukana
