#pragma once
// The system's and the libraries' failures in the publisher's words. A message that
// carries such a text ("No such file or directory", SQLite's "near ")": syntax error")
// says in Japanese what was being done, where, and why; the library's own words follow
// in parentheses, for whoever looks them up.

#include <QString>

class QFileDevice;

namespace yorukana {

// The Japanese reason for an errno value, or empty text for one without a reason here.
QString ErrnoReason(int error);

// "REASON (LIBRARY TEXT)": either part may be empty; the parentheses only with a text.
QString ReasonWithLibraryText(const QString& reason, const QString& libraryText);

// Why an operation on path failed, in Japanese: what the path itself shows first (a
// missing file or folder, a file where a folder should be, a folder where a file should
// be), then the errno value's reason, then an empty text.
QString PathProblem(const QString& path, int error);

// "PATH を DOING: REASON (LIBRARY TEXT)", as in "/home/h/a.csv を読めません: ファイルが
// ありません (No such file or directory)". error is errno as the failing call left it.
QString FileFailureText(const QString& doing, const QString& path, int error, const QString& libraryText);

// The same for a failure of a QFile, QSaveFile or QTemporaryFile just now, its errno read
// before anything else could change it.
QString FileFailureText(const QString& doing, const QString& path, const QFileDevice& file);

}  // namespace yorukana
