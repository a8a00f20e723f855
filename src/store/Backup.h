#pragma once
// Backup files: the whole store as SQL text. For each table of the store a line that
// empties it, then one insert per row, Shift_JIS with CR LF line ends. Restoring runs the
// statements of such a file in one transaction, so the store afterwards holds exactly
// the rows of the file, or, when anything fails, exactly what it held before.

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

// Runs the statements of the backup file at path in one transaction on this thread's
// connection, each under a check that allows only "delete from" and "insert into" the
// store's tables. A table added after the first version that the file does not mention
// ends up empty (the file was written before it existed); the first five keep their rows
// unless the file has their sections. Throws FileError when the file cannot be read
// before anything ran, and RestoreError (after rolling back) when a statement fails or
// the file cannot be read on. Returns the number of statements run.
int RestoreBackup(const QString& path, const BackupProgress& progress = {});

}  // namespace yorukana
