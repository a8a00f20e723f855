#pragma once
// A lock on one byte of a file, held by this object and released when it goes, or when
// the process ends in any way (kill -9 included): the system drops it with the file. Two
// objects in one process exclude each other as two processes do.

#include <QByteArray>
#include <QString>

namespace yorukana {

class ByteLock {
public:
    // Shared: any number of shared holders at once, never beside an exclusive one.
    enum class Mode { Shared, Exclusive };

    // Tries to take byte `offset` of the file at path (made when missing, the user's
    // alone); held() says whether it was taken. Never waits.
    ByteLock(const QString& path, qint64 offset, Mode mode = Mode::Exclusive);
    ~ByteLock();
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;

    bool held() const { return held_; }
    // Why it was not taken: empty when another holder has it, else the system's text.
    QString problem() const { return problem_; }

    // Replaces the file's content, for whoever is refused to read (ReadLockFile): who
    // holds the lock. The locks themselves never depend on the content. Only while held.
    bool setContent(const QByteArray& content);

    // The file's content, or empty when it cannot be read.
    static QByteArray ReadLockFile(const QString& path);

private:
    int fd_ = -1;
    bool held_ = false;
    QString problem_;
};

}  // namespace yorukana
