// yorukana-cli: the headless companion. Every store, import/export, send, history and
// backup job of the desktop program can be scripted through it.

#include "cli/Command.h"
#include "cli/Registry.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "store/Store.h"

#include <QCoreApplication>

using namespace yorukana;
using namespace yorukana::cli;

namespace {

int Usage()
{
    QString text = u"usage: yorukana-cli [--data-dir D] [--documents-dir D] COMMAND [ARGS...]\n\ncommands:\n"_qs;
    for (const auto& [name, command] : Registry())
        text += u"  " + command.usage + u'\n';
    PrintError(text.trimmed());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    QStringList arguments = ApplyFolderOverrides(app.arguments().mid(1));
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"help")
        return Usage();

    const QString name = arguments.takeFirst();
    auto found = Registry().find(name);
    if (found == Registry().end()) {
        PrintError(u"unknown command: " + name);
        return Usage();
    }
    try {
        return found->second.run(arguments);
    } catch (const CommandError& e) {
        PrintError(QString::fromStdString(e.what()));
        return e.code;
    } catch (const StoreError& e) {
        PrintError(e.text());
        return 1;
    } catch (const FileError& e) {
        PrintError(e.text());
        return 1;
    } catch (const std::exception& e) {
        PrintError(QString::fromStdString(e.what()));
        return 1;
    }
}
