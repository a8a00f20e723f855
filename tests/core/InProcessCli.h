#pragma once
// Runs the command line's body (cli::Main) in the test's own process. For tests that look
// only at help, exit codes and usage errors by the hundred: through RunCli each would start
// a process, which under the sanitizers costs more than the check itself. What it writes is
// caught at file descriptors 1 and 2, so it reads exactly as the program's own output.
// Only core_tests links the commands, so this lives here rather than in tests/support.

#include "support/Cli.h"

namespace yorukana::test {

// As RunCli with no input: standard input is empty. The folder and installation options
// among the arguments last for this call only, and a store a command opened is closed
// after it, as the program's exit would; a store the test holds open is refused, since the
// program would start without one.
CliResult RunCliInProcess(const QStringList& arguments);

}  // namespace yorukana::test
