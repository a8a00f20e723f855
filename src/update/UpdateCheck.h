#pragma once
// The update check: asks the update server which update files exist, remembers every
// file newer than the newest one already known as an update row, and downloads the files
// newer than the running program into the update folder. Downloaded files are only
// saved, never opened or run.

#include "platform/Error.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

class QIODevice;

namespace yorukana {

// A failure of the check (no server, no connection, an error status, a file not saved).
class UpdateError : public Error {
public:
    explicit UpdateError(const QString& message) : Error(message) {}
};

// One line of the version list: version, a text, the file name, separated by TABs.
struct VersionLine {
    QString version;   // up to the first TAB; empty when the line has none
    QString text;      // between the first and the second TAB
    QString fileName;  // everything after the second TAB (after the only TAB when one)
};
VersionLine SplitVersionLine(QStringView line);

// A name that is safe as one file name in the update folder: no folder parts, neither
// "." nor "..", no control character (random bytes from a broken server would make names
// that no file manager shows plainly), no ":" at the start (Qt takes such a name for one
// of its resources, and the download would fail on every check), and at most 255 bytes
// in UTF-8 (the longest name the file system takes). Only such names are saved.
bool IsPlainFileName(const QString& name);

// The folder update files are saved to: "ヨルカナ アップデートファイル" beside the
// documents folder, ending with "/".
QString UpdateFolder();

// The notice at closing for waiting update files: the count, "個のアップデートファイルがあります",
// then the folder they are really in, as this system spells it, and " フォルダを確認して
// ください", each line ending CR LF.
QString PendingUpdateNotice(int count);

// What one check takes at most from the server. A version list of many years is a few
// kilobytes and an update file tens of megabytes; a server that sends far more is broken
// or hostile, and the check, running unseen, must end on its own without filling the
// memory or the disk.
struct UpdateLimits {
    qint64 listBytes = 1024 * 1024;          // the version list
    int newRows = 100;                       // update rows remembered by one check
    int downloads = 5;                       // files fetched by one check; the rest next time
    qint64 fileBytes = 128 * 1024 * 1024;    // one update file
    qint64 deadlineMs = 15 * 60 * 1000;      // the whole check, however slowly bytes come
    int transferTimeoutMs = 60 * 1000;       // a server that sends nothing for this long
};

// A body larger than its limit (UpdateError with this text's meaning).
class TooLargeError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// GET over HTTP or HTTPS on the calling thread (certificates verified, redirects only
// to equally safe addresses). Throws UpdateError on any failure, saying in Japanese what
// was asked of which server and why (the network library's text in parentheses),
// TooLargeError past maxBytes (told by the server's length or counted as the bytes come);
// ends at the deadline, after transferTimeoutMs without a byte, and when stop is set from
// another thread.
QByteArray HttpGet(const QUrl& url, const std::atomic<bool>* stop = nullptr, QIODevice* sink = nullptr,
                   qint64 maxBytes = -1, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                   int transferTimeoutMs = UpdateLimits().transferTimeoutMs);

// Why a request failed, in the publisher's words.
QString NetworkProblem(int networkError, int httpStatus);

struct UpdateCheckResult {
    QList<VersionLine> added;   // rows remembered by this check
    QStringList downloaded;     // files saved by this check
    QStringList skipped;        // announced names that are no plain file names
    QStringList refused;        // what a limit or a check refused, one line each, in Japanese
                                // and free of control characters: for the log
    QString failure;            // why the check ended early; empty when it did not
};

// Runs the whole check once on the calling thread against serverAddress (scheme, host and
// port) for a program of versionText (six digits), saving files to folder. Does nothing
// when the store is not open. Failures end the check quietly: they are reported in the
// result, never thrown.
UpdateCheckResult RunUpdateCheck(const QString& serverAddress, const QString& versionText, const QString& folder,
                                 const std::atomic<bool>* stop = nullptr, const UpdateLimits& limits = {});

}  // namespace yorukana
