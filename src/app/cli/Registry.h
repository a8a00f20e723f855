#pragma once
// The registry of commands: each command with its table of forms. The help on the
// terminal, the usage errors and the dispatch all read this one table, and so do the
// manual pages (cli/ManualPages.h).

#include "cli/Command.h"

#include <map>

namespace yorukana::cli {

struct RegisteredCommand {
    QString name;
    QString summary;
    std::vector<Subcommand> forms;

    // The form named `word`, or nullptr.
    const Subcommand* named(const QString& word) const;
    // The form without a name, or nullptr.
    const Subcommand* unnamed() const;
    // What the form does in one line: its own summary, or the command's.
    QString summaryOf(const Subcommand& form) const;
    // "yorukana-cli member list" with the form's synopsis.
    QString synopsisOf(const Subcommand& form) const;
};

// By name, in the order help lists them.
const std::map<QString, RegisteredCommand>& Registry();

// The options both programs take (the folders and the update server), and the exit codes.
std::vector<OptionHelp> SharedOptions();
std::vector<OptionHelp> ExitCodes();
// Spellings in one column, their texts beside them; a spelling too long for the column
// has its text on the lines below.
QString OptionLines(const std::vector<OptionHelp>& options);

// "yorukana-cli help": the commands with their summaries, the shared options and the
// exit codes.
QString OverviewHelp();
// "COMMAND --help": the command's summary and the synopsis and summary of each form;
// for a command with one form, that form's whole usage.
QString CommandHelp(const RegisteredCommand& command);
// "COMMAND SUB --help": the form's synopsis, summary, options and notes.
QString FormHelp(const RegisteredCommand& command, const Subcommand& form);
// "help --all": the overview, then every command and every form, in order.
QString AllHelp();

// Runs `arguments` (the command's name first). --help anywhere prints the usage that
// fits on standard output instead; a first word that names no form is wrong usage and is
// answered with the command's list of forms.
int Dispatch(const QStringList& arguments);

}  // namespace yorukana::cli
