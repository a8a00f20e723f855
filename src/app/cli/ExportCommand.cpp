// export: every member of a magazine written to a CSV file, as the desktop program's export.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/CsvExport.h"

#include <QFileInfo>

namespace yorukana::cli::export_command {
namespace {

int Run(Options& options)
{
    // Must be removed before oneFile runs, which refuses any remaining word that starts with "--".
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    // Comes after RequireMagazine for the same reason: an untaken --magazine would be reported as
    // an unknown option.
    const QString path = options.oneFile(u"書き出す CSV ファイルをひとつ指定してください。"_qs);
    // Only an existing file leads to the question; a refusal throws before ExportMembers can
    // replace it.
    if (QFileInfo::exists(path))
        RequireConfirmation(path + u" は既に存在します。上書きしますか？", yes);
    const ExportOutcome outcome = ExportMembers(magazine.magIdx, path);
    PrintLine(QString::number(outcome.members) + u" 人のメンバーを書き出しました: " + path);
    // The notice about UTF-8 goes to standard error, so standard output carries just the line with
    // the count.
    if (outcome.utf8)
        PrintError(ExportUtf8Notice(outcome));
    return 0;
}

const Command command(
    u"export"_qs, u"マガジンの全メンバーを CSV ファイルに書き出します。"_qs,
    {{.synopsis = u"ファイル --magazine 名前|番号 [--yes]"_qs,
      .options = {{u"ファイル"_qs, u"書き出す CSV ファイル"_qs},
                  MagazineOption(),
                  {u"--yes"_qs, u"既にあるファイルを置き換えるときの確認に「はい」と答えます"_qs}},
      .notes = u"Shift_JIS、行末 CR LF、見出し行付きで書きます。Shift_JIS で書けない文字があれば UTF-8 (BOM 付き) で\n"
               u"書き、そのことを標準エラーに表示します。import で既定の順のまま取り込めます。\n"
               u"既にあるファイルは、書き終えてから置き換えます。"_qs,
      .run = Run}});

}  // namespace
}  // namespace yorukana::cli::export_command
