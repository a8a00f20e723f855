// remove-list: members of a magazine deleted by a file of addresses, as the desktop
// program's removal by list.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/CsvExport.h"

#include <optional>

namespace yorukana::cli {
namespace {

const char* const kUsage =
    "remove-list FILE --magazine NAME|NUMBER [--yes]\n"
    "      ファイルの各行 (1行に1アドレス、前後の空白も含めて行全体) と同じアドレスのメンバーを\n"
    "      マガジンから削除します。英字の大文字と小文字は区別しません。空行は読み飛ばします。\n"
    "終了コード: 0 完了、1 拒否または失敗、2 使い方の誤り。";

int Run(const QStringList& arguments)
{
    Options options(arguments);
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString file = options.oneFile(u"アドレスを並べたファイルをひとつ指定してください。"_qs);
    RequireConfirmation(u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs, yes);

    std::optional<ProgressBar> bar;
    ListProgress progress;
    progress.total = [&bar](int lines) { bar.emplace(u"remove"_qs, lines); };
    progress.done = [&bar](int done) {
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

const Command command("remove-list", kUsage, Run);

}  // namespace
}  // namespace yorukana::cli
