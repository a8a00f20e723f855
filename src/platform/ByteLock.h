#pragma once
// A lock on one byte of a file, held by this object and released when it goes, or when
// the process ends in any way (kill -9 included): the system drops it with the file. Two
// objects in one process exclude each other as two processes do.

#include <QString>

namespace yorukana {

class ByteLock {
public:
    // Tries to take byte `offset` of the file at path (made when missing, the user's
    // alone); held() says whether it was taken. Never waits.
    ByteLock(const QString& path, qint64 offset);
    ~ByteLock();
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;

    bool held() const { return held_; }
    // Why it was not taken: another holder, or the system's text.
    QString problem() const { return problem_; }

private:
    int fd_ = -1;
    bool held_ = false;
    QString problem_;
};

}  // namespace yorukana
