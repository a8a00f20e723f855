#pragma once
// The locks that keep jobs on one store from running into each other, across threads and
// processes. One file beside the store in the data folder ("Yorukana.db-lock"), locked by
// byte with the system's locks: a process that ends in any way, kill -9 included, leaves
// nothing held. Nothing here waits: a job that cannot take its lock is refused at once.
//
// Byte 0, the job lock: every send, resume and timed run holds it shared, so sends still
// run side by side. The jobs that rewrite what a send reads (a restore, a deletion of
// history, a magazine's deletion) hold it exclusive: they are refused while any send runs,
// and a send is refused while one of them runs. Without it a send whose rows went from
// under it took that for its normal end, and the members not reached were lost.
//
// Byte 1, the owner lock: the desktop program holds it for as long as it runs, and a
// restore from the command line for its own length, and each writes its process number
// into the file. A second desktop program on the same store, or a command-line restore
// while the desktop program is open (its windows would go on writing into the store they
// read before), is refused, naming the process that holds it.

#include "platform/ByteLock.h"
#include "platform/Error.h"

#include <QString>

namespace yorukana {

// A job refused because another one holds the store.
class StoreBusyError : public Error {
public:
    explicit StoreBusyError(const QString& message) : Error(message) {}
};

// The lock file of the open store.
QString StoreLockPath();

class StoreJobLock {
public:
    enum class Use {
        Send,     // shared
        Rewrite,  // exclusive
    };
    // Takes the job lock of the open store for this use; throws StoreBusyError naming
    // what holds it, or FileError when the lock file cannot be made.
    explicit StoreJobLock(Use use);

private:
    ByteLock lock_;
};

class StoreOwnerLock {
public:
    enum class Use {
        Desktop,  // the desktop program, for its whole run
        Restore,  // a restore from the command line
    };
    // Takes the owner lock of the open store; throws StoreBusyError naming the process
    // that holds it, or FileError.
    explicit StoreOwnerLock(Use use);

private:
    ByteLock lock_;
};

// The busy texts: a rewriting job refused beside sends ("ほかの送信が送信中です…"), beside
// another rewriting job, and a send refused beside a rewriting job.
QString SendsRunningText();
QString RewriteRunningText();
QString SendRefusedText();

}  // namespace yorukana
