// remove-list: members of a magazine deleted by a file of addresses, as the desktop
// program's removal by list.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/CsvExport.h"

#include <optional>

namespace yorukana::cli::remove_list_command {
namespace {

// Deletes a magazine's members by a file of addresses and prints how many were removed. The
// options are read and the user confirms before RemoveMembersByList touches the file, and two
// callbacks feed its progress to a bar.
int Run(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString file = options.oneFile(u"アドレスを並べたファイルをひとつ指定してください。"_qs);
    RequireConfirmation(u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs, yes);

    // The bar needs the line count to be built, so it stays empty until the total callback
    // supplies it; done relies on that having happened first.
    std::optional<ProgressBar> bar;
    ListProgress progress;
    progress.total = [&bar](int lines) { bar.emplace(u"削除"_qs, lines); };
    progress.done = [&bar](int done) {
        // Only counts whose low eight bits are zero redraw the bar: 0, 256, 512 and so on.
        if ((done & 255) == 0)
            bar->update(done);
    };
    int deleted = 0;
    try {
        deleted = RemoveMembersByList(file, magazine.magIdx, progress);
    } catch (const InputFileError& e) {
        throw CommandError(u"ファイルを読めません: " + file + u": " + e.text() + u"\n何も削除していません。");
    }
    if (bar)
        bar->finish();
    PrintLine(QString::number(deleted) + u" 人のメンバーを削除しました。");
    return 0;
}

const Command command(
    u"remove-list"_qs, u"アドレスを並べたファイルにあるメンバーを、マガジンから削除します。"_qs,
    {{.synopsis = u"ファイル --magazine 名前|番号 [--yes]"_qs,
      .options = {{u"ファイル"_qs, u"1行に1アドレスのファイル (Shift_JIS か UTF-8)"_qs},
                  MagazineOption(),
                  {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
      .notes = u"各行 (前後の空白も含めて行全体) と同じアドレスのメンバーを削除します。英字の大文字と小文字は\n"
               u"区別しません。空行は読み飛ばします。"_qs,
      .run = Run}});

}  // namespace
}  // namespace yorukana::cli::remove_list_command
