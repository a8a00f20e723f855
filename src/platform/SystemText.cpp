#include "platform/SystemText.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>

namespace yorukana {

QString ErrnoReason(int error)
{
    switch (error) {
    case ENOENT: return u"ファイルかフォルダがありません"_qs;
    case ENOTDIR: return u"パスの途中にフォルダでないものがあります"_qs;
    case EISDIR: return u"ファイルではなくフォルダです"_qs;
    case EACCES:
    case EPERM: return u"アクセスする権限がありません"_qs;
    case ENOSPC:
    case EDQUOT: return u"ディスクに空きがありません"_qs;
    case EROFS: return u"書き込みのできない場所です"_qs;
    case EEXIST: return u"同じ名前のものがすでにあります"_qs;
    case ENAMETOOLONG: return u"名前が長すぎます"_qs;
    case EMFILE:
    case ENFILE: return u"開いているファイルが多すぎます"_qs;
    case EIO: return u"ディスクの読み書きに失敗しました"_qs;
    case EBUSY:
    case ETXTBSY: return u"ほかのプログラムが使っています"_qs;
    case ELOOP: return u"シンボリックリンクがたどれません"_qs;
    case ENOMEM: return u"メモリが足りません"_qs;
    case EFBIG: return u"ファイルが大きすぎます"_qs;
    case ENXIO:
    case ENODEV: return u"その装置がありません"_qs;
    case EINVAL: return u"その名前や操作は使えません"_qs;
    default: return {};
    }
}

QString ReasonWithLibraryText(const QString& reason, const QString& libraryText)
{
    const QString library = libraryText.trimmed();
    if (library.isEmpty() || library == reason)
        return reason;
    if (reason.isEmpty())
        return u"(" + library + u')';
    return reason + u" (" + library + u')';
}

QString PathProblem(const QString& path, int error)
{
    if (path.isEmpty())
        return ErrnoReason(error);
    // What the path itself shows comes first: a library may fail before any system call
    // (Qt refuses to open a folder as a file on its own), leaving errno as it was.
    const QFileInfo info(path);
    if (info.isDir())
        return u"ファイルではなくフォルダです"_qs;
    // The nearest part of the path that is there tells what is wrong with the rest.
    QString ancestor = info.absolutePath();
    while (!QFileInfo::exists(ancestor)) {
        const QString up = QFileInfo(ancestor).absolutePath();
        if (up == ancestor)
            break;
        ancestor = up;
    }
    const QFileInfo nearest(ancestor);
    if (nearest.exists() && !nearest.isDir())
        return u"「" + QDir::toNativeSeparators(ancestor) + u"」がフォルダではなくファイルです";
    if (!QFileInfo::exists(info.absolutePath()))
        return u"フォルダ「" + QDir::toNativeSeparators(info.absolutePath()) + u"」がありません";
    if (!info.exists() && !info.isSymLink() && (error == ENOENT || error == 0))
        return u"ファイルがありません"_qs;
    return ErrnoReason(error);
}

QString FileFailureText(const QString& doing, const QString& path, int error, const QString& libraryText)
{
    // Named in full: a name relative to where the command was started says little in a window.
    QString text = QDir::toNativeSeparators(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath()) + u" を" + doing;
    const QString because = ReasonWithLibraryText(PathProblem(path, error), libraryText);
    if (!because.isEmpty())
        text += u": " + because;
    return text;
}

QString FileFailureText(const QString& doing, const QString& path, const QFileDevice& file)
{
    const int error = errno;
    return FileFailureText(doing, path, error, file.errorString());
}

}  // namespace yorukana
