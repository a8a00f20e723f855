#pragma once
// The manual pages of the two programs, in roff, made from the help texts the registry
// holds: "man yorukana-cli" shows word for word what "yorukana-cli help --all" prints, so
// the two cannot drift apart. tools/ManualPages.cpp writes them at build time.

#include <QString>

namespace yorukana::cli {

// yorukana-cli(1): the overview, then every command's and subcommand's usage.
QString CliManualPage();

// yorukana(1): the desktop program, its options (those the companion shares) and files.
QString ProgramManualPage();

}  // namespace yorukana::cli
