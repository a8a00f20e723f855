// remove-list: members of a magazine deleted by a file of addresses, as the desktop
// program's removal by list.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/CsvExport.h"

#include <optional>

namespace yorukana::cli::remove_list_command {
namespace {

int Run(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const TextEncoding encoding = EncodingOfOption(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    // Comes after the options have been taken, so that the file is the one word left. It stands
    // where other commands call expectNoMore.
    const QString file = options.oneFile(u"アドレスを並べたファイルをひとつ指定してください。"_qs);
    RequireConfirmation(u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs, yes);

    // Empty until the removal reports its number of lines, which is not known before. Both
    // callbacks hold it by reference, and `done` uses it without a test, so `total` has to be
    // called first.
    std::optional<ProgressBar> bar;
    ListProgress progress;
    progress.total = [&bar](int lines) { bar.emplace(u"削除"_qs, lines); };
    progress.done = [&bar](int done) {
        // Moves the bar at every 256th line: 256, 512 and so on.
        if ((done & 255) == 0)
            bar->update(done);
    };
    int deleted = 0;
    try {
        deleted = RemoveMembersByList(file, magazine.magIdx, progress, encoding);
    } catch (const InputEncodingError& e) {
        // Both handlers promise that nothing was deleted, which holds as long as these errors are
        // thrown before the first deletion.
        throw CommandError(EncodingDoubtRefusal(e) + u"\n何も削除していません。");
    } catch (const InputFileError& e) {
        throw CommandError(e.text() + u"\n何も削除していません。");
    }
    // Still empty if `total` was never called.
    if (bar)
        bar->finish();
    PrintLine(QString::number(deleted) + u" 人のメンバーを削除しました。");
    return 0;
}

const Command command(
    u"remove-list"_qs, u"アドレスを並べたファイルにあるメンバーを、マガジンから削除します。"_qs,
    {{.synopsis = u"ファイル --magazine 名前|番号 [--yes] [--encoding utf-8|cp932]"_qs,
      .options = {{u"ファイル"_qs, u"1行に1アドレスのファイル (Shift_JIS、UTF-8、BOM 付きの UTF-16)"_qs},
                  MagazineOption(),
                  {u"--yes"_qs, u"確認に「はい」と答えます"_qs},
                  EncodingOption()},
      .notes = u"各行 (前後の空白も含めて行全体) と同じアドレスのメンバーを削除します。英字の大文字と小文字は\n"
               u"区別しません。空行は読み飛ばします。1行目にタブがあってコンマがないファイルはタブ区切りとして\n"
               u"読み、各行の最初のタブまでをアドレスとします。"_qs,
      .run = Run}});

}  // namespace
}  // namespace yorukana::cli::remove_list_command
