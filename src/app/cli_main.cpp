// yorukana-cli: the headless companion. Every store, import/export, send, history and
// backup job of the desktop program can be scripted through it.
//
// Exit codes: 0 done, 1 refused or failed (the message says why), 2 wrong usage, 3 sent
// with some members failed (send).

#include "cli/Main.h"
#include "platform/CoreDumps.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    yorukana::StopCoreDumpsUnlessAsked();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    return yorukana::cli::Main(app.arguments().mid(1));
}
