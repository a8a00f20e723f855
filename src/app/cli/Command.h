#pragma once
// The companion's commands. Each lives in a file of cli/ and registers itself with a
// static Command object; cli::Main (cli/Main.h) dispatches through the registry
// (cli/Registry.h).
// A command file keeps its helpers in a namespace of its own (cli::send_command), because
// the command files are compiled together and their `Run`s and `command`s would clash.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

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

class Options;

// What a form prints on standard output. A table takes "--format tsv|csv" and starts with
// its heading row (TableWriter); the help says so for every table alike.
enum class Output { Text, Table };

// One option (or argument) in a form's help: how it is written and what it does. A line
// break in `text` continues the text on the next line, under the first. The options a
// form lists are the only ones it takes (the dispatch refuses any other), so the help
// cannot leave one out.
struct OptionHelp {
    QString spelling;  // "--magazine 名前|番号", "--count1、--count2 数", "--yes", "ファイル"
    QString text;
};

// What a spelling declares: its option names (several joined by "、"), each taking a
// value when a word follows the names. An argument ("ファイル") declares none.
struct DeclaredOption {
    QString name;
    bool takesValue = false;
};
std::vector<DeclaredOption> DeclaredOptions(const OptionHelp& option);

// One form of a command: a subcommand ("member list"), or, with an empty name, the form
// the command takes when its first argument names no subcommand ("backup FILE").
// Everything the help prints comes from here, so the help, the usage errors and the
// dispatch cannot tell different stories.
struct Subcommand {
    QString name;
    QString summary;   // one line: what it does (a form without a name may leave it to the command's)
    QString synopsis;  // the arguments after the name; [] marks what may be left out
    std::vector<OptionHelp> options;
    QString notes;     // what else to know, after the options; may be empty
    std::function<int(Options& options)> run;
    Output output = Output::Text;
};

// Option lists joined in order, for forms that share some of their options.
std::vector<OptionHelp> Joined(std::initializer_list<std::vector<OptionHelp>> parts);

// Registers a command: its name, a one-line summary and its forms (at least one).
// Construct one as a static object in the command's file; a new command touches no
// other file.
struct Command {
    Command(QString name, QString summary, std::vector<Subcommand> forms);
};

// Adds forms to a command whose own file registers it, after that file's forms; for a
// command whose forms belong to different subsystems (the mailbox's account beside its
// scan). `summary` is the command's only until its own file gives one.
struct MoreForms {
    MoreForms(QString name, QString summary, std::vector<Subcommand> forms);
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

// Reads a password: one line of standard input, asked with `prompt` and without echo at
// a terminal. Never from arguments, which other users can see in the process list.
QString ReadPassword(const QString& prompt);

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
