#pragma once
// The one error type of the program. Every failure that reaches the user derives from
// Error and carries the text to show; the desktop program catches it in one place (the
// application's event dispatch) and shows it in an error box, the command-line companion
// catches it in main() and exits with the error's code.

#include <QString>

#include <stdexcept>

namespace yorukana {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, int exitCode = 1)
        : std::runtime_error(message.toStdString()), exitCode_(exitCode) {}
    QString text() const { return QString::fromStdString(what()); }
    // 1 for a refusal or a failure, 2 for a command line that was used wrongly.
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// A statement the store refused or could not run; the text is SQLite's.
class StoreError : public Error {
public:
    explicit StoreError(const QString& message) : Error(message) {}
};

// A file that could not be read or written; the text holds the system's message.
class FileError : public Error {
public:
    explicit FileError(const QString& message) : Error(message) {}
};

}  // namespace yorukana
