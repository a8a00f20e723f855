#pragma once
// The companion's commands. Each lives in a file of cli/ and registers itself with a
// static Command object; cli_main dispatches on the first argument.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace yorukana::cli {

// A refusal or failure to report on standard error; the program then exits with `code`.
class CommandError : public Error {
public:
    explicit CommandError(const QString& message, int code = 1) : Error(message, code) {}
};

// The command line itself is wrong (unknown option, missing value): exit code 2.
class UsageError : public CommandError {
public:
    explicit UsageError(const QString& message) : CommandError(message, 2) {}
};

// usage: the first line is the synopsis that "help" lists; the whole text is what
// "COMMAND --help" prints (cli_main answers --help before the command runs).
struct Command {
    using Run = std::function<int(const QStringList& arguments)>;
    Command(const char* name, const char* usage, Run run);
};

// Output as UTF-8 (the terminal's encoding), with no conversion of line ends.
void Print(const QString& text);              // standard output
void PrintLine(const QString& text);
void PrintError(const QString& text);         // standard error, with a line end
void WriteBytes(const QByteArray& bytes);     // raw bytes to standard output

// Asks a yes/no question; with --yes (assumeYes) it is answered Yes. The answer is read
// from standard input, a terminal or a pipe alike (so `yes | yorukana-cli ...` works);
// at the end of the input the answer is No.
bool Confirm(const QString& question, bool assumeYes);

// Confirm, or a CommandError that repeats the question and says nothing changed.
void RequireConfirmation(const QString& question, bool assumeYes);

// Option parsing over the command's arguments: "--name value" or "--name=value".
class Options {
public:
    explicit Options(QStringList arguments) : rest_(std::move(arguments)) {}
    bool flag(const QString& name);                      // removes it when present
    std::optional<QString> value(const QString& name);   // removes it with its value
    QString require(const QString& name);                // CommandError when missing
    QStringList positional() const { return rest_; }     // what is left
    void expectNoMore() const;                           // CommandError on leftovers
    // The one file word left; UsageError naming a leftover option, or `missing` unless
    // exactly one word is left.
    QString oneFile(const QString& missing) const;

private:
    QStringList rest_;
};

// A one-line progress bar on standard error for long work; silent when stderr is no terminal.
class ProgressBar {
public:
    ProgressBar(QString label, qint64 total);
    ~ProgressBar();
    void update(qint64 done);
    void finish();

private:
    QString label_;
    qint64 total_;
    qint64 shown_ = -1;
    bool active_;
};

}  // namespace yorukana::cli
