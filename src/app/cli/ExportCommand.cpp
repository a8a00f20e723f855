// export: every member of a magazine written to a CSV file, as the desktop program's export.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/CsvExport.h"

#include <QFileInfo>

namespace yorukana::cli {
namespace {

const char* const kUsage =
    "export FILE --magazine NAME|NUMBER [--yes]\n"
    "      マガジンの全メンバーを CSV ファイル (Shift_JIS, CR LF, 見出し行付き) に書き出します。\n"
    "      Shift_JIS で書けない文字があれば UTF-8 (BOM 付き) で書き、そのことを標準エラーに表示します。\n"
    "      import で既定の順のまま取り込めます。既にあるファイルは、確認のうえ (--yes で確認なしに)\n"
    "      書き終えてから置き換えます。\n"
    "終了コード: 0 完了、1 拒否または失敗、2 使い方の誤り。";

int Run(const QStringList& arguments)
{
    Options options(arguments);
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString path = options.oneFile(u"書き出す CSV ファイルをひとつ指定してください。"_qs);
    if (QFileInfo::exists(path))
        RequireConfirmation(path + u" は既に存在します。上書きしますか？", yes);
    const ExportOutcome outcome = ExportMembers(magazine.magIdx, path);
    PrintLine(QString::number(outcome.members) + u" 人のメンバーを書き出しました: " + path);
    if (outcome.utf8)
        PrintError(ExportUtf8Notice(outcome));
    return 0;
}

const Command command("export", kUsage, Run);

}  // namespace
}  // namespace yorukana::cli
