#pragma once
// Backup files: the whole store as SQL text. For each of the five tables a line that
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

// Writes the backup of the whole store to path. The file at path is replaced only once
// the backup is complete, so a failure leaves an earlier backup there untouched.
// Throws FileError or StoreError. A store holding characters that Shift_JIS cannot spell
// is written as UTF-8 with a byte order mark instead, so no character is lost.
void WriteBackup(const QString& path, const BackupProgress& progress = {});

// WriteBackup, then the day of this backup in the preference UserBackupDate.
void BackupStore(const QString& path, const BackupProgress& progress = {});

// The statements of a backup file, in file order. A statement ends with a line whose
// last character is ";" outside quoted text; line breaks inside quoted values are kept
// as the file has them. Throws FileError, or RestoreError for text after the last
// statement.
QStringList ReadStatements(const QString& path);

// A statement the restore could not run, or text that forms no complete statement. The
// text to show is "エラー " followed by the statement.
class RestoreError : public Error {
public:
    RestoreError(const QString& statement, const QString& reason)
        : Error(u"エラー " + statement), statement_(statement), reason_(reason) {}
    QString statement() const { return statement_; }
    QString reason() const { return reason_; }  // the store's text, or why it was refused

private:
    QString statement_;
    QString reason_;
};

// Runs the statements of the backup file at path in one transaction on this thread's
// connection, each under a check that allows only "delete from" and "insert into" the
// five tables. Throws FileError when the file cannot be read before anything ran, and
// RestoreError (after rolling back) when a statement fails. Returns the number of
// statements run.
int RestoreBackup(const QString& path, const BackupProgress& progress = {});

}  // namespace yorukana
