#pragma once
// The update check: asks the update server which update files exist, remembers every
// file newer than the newest one already known as an update row, and downloads the files
// newer than the running program into the update folder. Downloaded files are only
// saved, never opened or run.

#include "platform/Error.h"

#include <QByteArray>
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

// A name without folder parts, that is neither "." nor "..": only such names are saved.
bool IsPlainFileName(const QString& name);

// The folder update files are saved to: "ヨルカナ アップデートファイル" beside the
// documents folder, ending with "/".
QString UpdateFolder();

// GET over HTTP or HTTPS on the calling thread (certificates verified, redirects only
// to equally safe addresses). Throws UpdateError on any failure; stop, when set from
// another thread, ends a transfer under way.
QByteArray HttpGet(const QUrl& url, const std::atomic<bool>* stop = nullptr, QIODevice* sink = nullptr);

struct UpdateCheckResult {
    QList<VersionLine> added;   // rows remembered by this check
    QStringList downloaded;     // files saved by this check
    QStringList skipped;        // announced names that are no plain file names
    QString failure;            // why the check ended early; empty when it did not
};

// Runs the whole check once on the calling thread against serverAddress (scheme, host and
// port) for a program of versionText (six digits), saving files to folder. Does nothing
// when the store is not open. Failures end the check quietly: they are reported in the
// result, never thrown.
UpdateCheckResult RunUpdateCheck(const QString& serverAddress, const QString& versionText, const QString& folder,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace yorukana
