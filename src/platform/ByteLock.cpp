#include "platform/ByteLock.h"

#include "platform/SystemText.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace yorukana {

ByteLock::ByteLock(const QString& path, qint64 offset, Mode mode)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int error = errno;
        problem_ = path + u": " + ReasonWithLibraryText(PathProblem(path, error), QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    // Open-file-description locks: owned by this descriptor, not by the process, so a
    // second holder in the same process is refused too, and closing another descriptor of
    // the same file releases nothing.
    struct flock lock {};
    lock.l_type = mode == Mode::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
        held_ = true;
        return;
    }
    const int error = errno;
    problem_ = error == EACCES || error == EAGAIN
                   ? QString()
                   : path + u": " + ReasonWithLibraryText(ErrnoReason(error), QString::fromLocal8Bit(std::strerror(error)));
    ::close(fd_);
    fd_ = -1;
}

ByteLock::~ByteLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ByteLock::setContent(const QByteArray& content)
{
    if (!held_ || ::ftruncate(fd_, 0) != 0)
        return false;
    return ::pwrite(fd_, content.constData(), size_t(content.size()), 0) == content.size();
}

QByteArray ByteLock::ReadLockFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

}  // namespace yorukana
