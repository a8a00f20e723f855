#pragma once
// Runs the built yorukana-cli as a user would, for command-line tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace yorukana::test {

struct CliResult {
    int exitCode;
    QString out;   // standard output as UTF-8
    QString err;   // standard error as UTF-8
    QByteArray rawOut;
};

CliResult RunCli(const QStringList& arguments, const QByteArray& input = {});

}  // namespace yorukana::test
