// yorukana-cli: the headless companion. Every store, import/export, send, history and
// backup job of the desktop program can be scripted through it.
//
// Exit codes: 0 done, 1 refused or failed (the message says why), 2 wrong usage, 3 sent
// with some members failed (send).

#include "cli/Command.h"
#include "cli/Registry.h"
#include "platform/Folders.h"
#include "store/Installation.h"

#include <QCoreApplication>

using namespace yorukana;
using namespace yorukana::cli;

namespace {

QString Overview()
{
    QString text = u"使い方: yorukana-cli [--data-dir D] [--documents-dir D] [--update-server URL] COMMAND [ARGS...]\n"
                   u"COMMAND --help でそれぞれの使い方を表示します。\n\nコマンド:\n"_qs;
    for (const auto& [name, command] : Registry())
        text += u"  " + command.usage.section(u'\n', 0, 0) + u'\n';
    text += u"\n終了コード: 0 完了、1 拒否または失敗 (理由を表示)、2 使い方の誤り、"
            u"3 送信したが一部のメンバーが失敗 (send、エラーログに記録)\n"_qs;
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    try {
        QStringList arguments = ApplyInstallationOverrides(ApplyFolderOverrides(app.arguments().mid(1)));
        if (arguments.isEmpty()) {
            PrintError(Overview().trimmed());
            return 2;
        }
        if (arguments.first() == u"--help" || arguments.first() == u"help") {
            if (arguments.size() > 1 && Registry().count(arguments[1])) {
                PrintLine(Registry()[arguments[1]].usage);
                return 0;
            }
            Print(Overview());
            return 0;
        }
        const QString name = arguments.takeFirst();
        auto found = Registry().find(name);
        if (found == Registry().end()) {
            PrintError(u"不明なコマンドです: " + name + u"\n" + Overview().trimmed());
            return 2;
        }
        if (arguments.contains(u"--help"_qs) || arguments.contains(u"-h"_qs)) {
            PrintLine(found->second.usage);
            return 0;
        }
        return found->second.run(arguments);
    } catch (const Error& e) {
        PrintError(e.text());
        return e.exitCode();
    } catch (const std::exception& e) {
        PrintError(QString::fromStdString(e.what()));
        return 1;
    }
}
