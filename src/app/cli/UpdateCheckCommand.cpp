// update-check: the desktop program's background update check, run once in the
// foreground, saying what it remembered and what it saved.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "platform/ProgramVersion.h"
#include "store/Installation.h"
#include "update/UpdateCheck.h"

namespace yorukana::cli::update_check_command {
namespace {

// Runs one check and reports its parts in turn: versions added, files saved, entries refused, then
// a failure if there was one.
int UpdateCheck(Options& options)
{
    options.expectNoMore();
    const QString server = UpdateServerAddress();
    // Checked first, so a missing server setting is reported without opening the store.
    if (server.isEmpty())
        throw CommandError(
            u"更新サーバーが設定されていません (--update-server URL または環境変数 YORUKANA_UPDATE_SERVER)。"_qs);
    OpenDataStore();
    const QString folder = UpdateFolder();
    const UpdateCheckResult result = RunUpdateCheck(server, ProgramVersionText(), folder);
    for (const VersionLine& line : result.added)
        PrintLine(u"追加: " + line.version + u'\t' + line.text + u'\t' + line.fileName);
    for (const QString& name : result.downloaded)
        PrintLine(u"ダウンロード: " + folder + name);
    // Refused entries go to standard error and do not change the exit code by themselves.
    for (const QString& line : result.refused)
        PrintError(line);
    // Comes after the three loops, so what was done before the check broke off is still reported.
    // Throwing here also skips the message below, which would wrongly claim there was nothing new.
    if (!result.failure.isEmpty())
        throw CommandError(u"更新の確認を途中で終えました: " + result.failure);
    if (result.added.isEmpty() && result.downloaded.isEmpty())
        PrintLine(u"新しいアップデートファイルはありません。"_qs);
    return 0;
}

const Command command(
    u"update-check"_qs, u"更新サーバーに新しいバージョンを問い合わせます。"_qs,
    {{.notes = u"新しいアップデートファイルを記録し、このプログラムより新しいものを文書フォルダの\n"
               u"「ヨルカナ アップデートファイル」に保存します (開いたり実行したりはしません)。\n"
               u"サーバーは --update-server URL か環境変数 YORUKANA_UPDATE_SERVER で指定します。"_qs,
      .run = UpdateCheck}});

}  // namespace
}  // namespace yorukana::cli::update_check_command
