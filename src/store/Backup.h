#pragma once
// Backup files: the whole store as SQL text. A marker line, then for each table of the
// store a line that empties it and one insert per row, then a line with the number of
// rows of each table; Shift_JIS with CR LF line ends. The marker and the counts are
// statements that change nothing, so readers of the form without them run them to no
// effect. Restoring runs the statements of such a file in one transaction, so the store
// afterwards holds the rows of the file, or, when anything fails, exactly what it held
// before; a file with the marker whose rows do not add up to its counts is refused as cut
// short. What keeps mail from those who asked for none (the suppression list, the
// bounces, the mailbox scan's memory, the day's sends) is kept from the store as well as
// taken from the file.

#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace yorukana {

enum class ColumnKind { Integer, Text };

// A value as it stands in an insert of a backup file: NULL, a decimal number, or text in
// single quotes with every single quote doubled (line breaks kept).
QString FormatBackupValue(ColumnKind kind, const QVariant& value);

// Work done so far out of the whole (rows for a backup, bytes for a restore).
using BackupProgress = std::function<void(qint64 done, qint64 total)>;

// The longest statement a backup holds, in UTF-16 code units. One row is one statement,
// and the largest row is an issue: a body of 16 million characters would be a mail of
// over 40 MB as ISO-2022-JP in Base64, past what mail servers take. A restore refuses a
// longer statement, so a wrong file chosen by mistake (one line of hundreds of megabytes)
// is refused at once instead of filling memory; a backup refuses to write one.
inline constexpr qsizetype kMaxBackupStatement = 16 * 1024 * 1024;

// Writes the backup of the whole store to path, readable by the user alone. The file at
// path is replaced only once the backup is complete, so a failure leaves an earlier backup
// there untouched. Throws FileError, StoreError, or Error for a row past
// kMaxBackupStatement. The file is Shift_JIS when every character reads back from it as
// itself, else UTF-8 with a byte order mark, so no character comes back changed. A member
// whose name, address or url, stored before their limits (store/MemberLimits.h), makes
// its row too long is written with those texts cut to the limits; returns how many.
int WriteBackup(const QString& path, const BackupProgress& progress = {});

// WriteBackup, then the day of this backup in the preference UserBackupDate.
int BackupStore(const QString& path, const BackupProgress& progress = {});

// The status-bar line of a finished backup, with BackupCutNotice when members were cut.
QString BackupDoneLine(const QString& path, int cutRows = 0);

// What a backup says of members written with their texts cut.
QString BackupCutNotice(int cutRows);

// The statements of a backup file, in file order. A statement ends with a line whose
// last character is ";" outside quoted text; line breaks inside quoted values are kept
// as the file has them. Throws FileError, or RestoreError for text after the last
// statement, bytes that are no character, or a statement past kMaxBackupStatement.
QStringList ReadStatements(const QString& path);

// A statement the restore could not run, text that forms no complete statement, or bytes
// of the file that are no character. The text to show is "エラー " followed by the
// statement as read so far (its first thousand characters when longer), then the line of
// the file and the reason.
class RestoreError : public Error {
public:
    RestoreError(const QString& statement, const QString& reason, qsizetype line);
    QString statement() const { return statement_; }
    QString reason() const { return reason_; }  // the store's text, or why it was refused
    qsizetype line() const { return line_; }     // where the statement starts, or the bad bytes stand

private:
    QString statement_;
    QString reason_;
    qsizetype line_;
};

// A file with the marker of a whole backup that does not hold all of it: the text says
// what is missing ("バックアップが途中で切れています (…)。何も変更していません。").
class IncompleteBackupError : public Error {
public:
    explicit IncompleteBackupError(const QString& detail);
};

struct RestoreOutcome {
    int statements = 0;   // statements run, the marker and the counts not among them
    bool checked = false;  // the file had the marker and all of its rows
    QString renumbered;   // what to tell about members renumbered (store/MemberNumbers.h), or empty
};

// The warning for a restored file without the marker (UncheckedBackupText()): a backup of
// an earlier version or of the original program, whose completeness cannot be checked.
QString UncheckedBackupText();

// Runs the statements of the backup file at path in one transaction on this thread's
// connection, each under a check that allows only "delete from" and "insert into" the
// store's tables, under the job lock (store/StoreLock.h: refused with StoreBusyError
// while a send runs). A table added after the first version that the file does not
// mention ends up empty (the file was written before it existed), apart from the rows
// kept from the store; the first five keep their rows unless the file has their
// sections. Members that share a number (an older file's) are renumbered. A magazine
// number given before stays given. beforeCommit runs last inside the transaction.
// Throws FileError when the file cannot be read before anything ran; Error for a file
// of no statement; IncompleteBackupError, or RestoreError when a statement fails or the
// file cannot be read on (after rolling back).
RestoreOutcome RestoreBackup(const QString& path, const BackupProgress& progress = {},
                             const std::function<void()>& beforeCommit = {});

}  // namespace yorukana
