/*
 * Takes a command line from its raw words to an exit code. The folder and installation options are
 * applied first, then the remaining words go either to Help or to Dispatch. Everything runs inside
 * one try block, so code below it reports a failure by throwing, and the handlers print the
 * message and choose the code.
 */
#include "cli/Main.h"

#include "cli/Command.h"
#include "cli/Registry.h"
#include "platform/Folders.h"
#include "platform/Manual.h"
#include "store/Installation.h"

#include <QFileInfo>

#include <new>

namespace yorukana::cli {
namespace main_entry {

// "help", "help --all", "help manual", "help COMMAND" and "help COMMAND SUB".
int Help(const QStringList& words)
{
    if (words.isEmpty()) {
        Print(OverviewHelp());
        return 0;
    }
    // Matches only when --all is the sole word; with more words it is looked up as a command name.
    if (words == QStringList{u"--all"_qs}) {
        Print(AllHelp());
        return 0;
    }
    // The path alone, so that "xdg-open $(yorukana-cli help manual)" opens it.
    if (words == QStringList{u"manual"_qs}) {
        const QString path = ManualPath();
        if (!QFileInfo::exists(path))
            throw CommandError(u"マニュアルが見つかりません: " + path);
        PrintLine(path);
        return 0;
    }
    const auto found = Registry().find(words.first());
    if (found == Registry().end())
        throw UsageError(u"不明なコマンドです: " + words.first() + u"\n\n" + OverviewHelp());
    // form stays null when no subcommand was named, and also when the name is unknown; the size
    // test below tells the two apart.
    const Subcommand* form = words.size() > 1 ? found->second.named(words[1]) : nullptr;
    if (words.size() > 1 && !form)
        throw UsageError(found->first + u": 不明なサブコマンドです: " + words[1] + u"\n\n"
                         + CommandHelp(found->second).trimmed());
    Print(form ? FormHelp(found->second, *form) : CommandHelp(found->second));
    return 0;
}

}  // namespace main_entry

int Main(const QStringList& commandLine)
{
    try {
        // The overrides run before any command, because commands ask for the data folder and store
        // path later.
        QStringList arguments = ApplyInstallationOverrides(ApplyFolderOverrides(commandLine));
        if (arguments.isEmpty()) {
            PrintError(OverviewHelp().trimmed());
            return 2;
        }
        if (arguments.first() == u"--help" || arguments.first() == u"-h" || arguments.first() == u"help")
            return main_entry::Help(arguments.mid(1));
        return Dispatch(arguments);
    } catch (const Error& e) {
        PrintError(e.text());
        return e.exitCode();
    } catch (const std::bad_alloc&) {
        PrintError(u"メモリが足りないため中断しました。"_qs);
        return 1;
    } catch (const std::exception& e) {
        PrintError(u"予期しないエラーで中断しました ("_qs + QString::fromStdString(e.what()) + u")");
        return 1;
    }
}

}  // namespace yorukana::cli
