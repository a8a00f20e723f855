/*
 * Runs the command-line program with the given arguments and input, waits for its end and collects
 * both output streams, with -1 as the exit code after a crash.
 */
#include "support/Cli.h"

#include <QProcess>

namespace yorukana::test {

CliResult RunCli(const QStringList& arguments, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral(YORUKANA_CLI_PATH), arguments);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    // Marks the end of input; a command that reads all of it would otherwise keep waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const QByteArray out = p.readAllStandardOutput();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(p.readAllStandardError()), out};
}

}  // namespace yorukana::test
