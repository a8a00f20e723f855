#pragma once
// The whole of yorukana-cli but the application object: the folder and installation
// options, the help, the dispatch, and the one place where a refusal or failure becomes
// a message on standard error and an exit code. Here rather than in cli_main, so that
// the tests can run the command line in their own process.

#include <QStringList>

namespace yorukana::cli {

// Runs the command line `arguments` (those after the program's name) and returns the
// exit code: 0 done, 1 refused or failed, 2 wrong usage, 3 sent with some members failed.
// Needs a QCoreApplication.
int Main(const QStringList& arguments);

}  // namespace yorukana::cli
