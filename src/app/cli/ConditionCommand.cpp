// condition: checks a condition file of the condition editor against the store, with a
// magazine's field names, and prints the SQL form the send page would use.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"

namespace yorukana::cli::condition_command {
namespace {

int Check(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QStringList files = options.positional();
    if (files.size() != 1)
        throw UsageError(u"condition check には条件ファイルをひとつ指定してください。"_qs);
    const QString display = LoadConditionFile(files.first());
    const TranslatedCondition condition = TranslateAndCheck(display, magazine.record.fieldNames);
    if (!condition.check.valid)
        throw CommandError(ConditionWarning(condition.check, magazine.record.fieldNames));
    PrintLine(condition.sql);
    return 0;
}

const Command command(
    u"condition"_qs, u"条件エディタの条件ファイルを確かめます。"_qs,
    {
        {.name = u"check"_qs,
         .summary = u"条件ファイルをマガジンの項目名で翻訳し、ストアで読み取り専用に実行して、SQL の形を表示します。"_qs,
         .synopsis = u"ファイル.whr --magazine 名前|番号"_qs,
         .options = {{u"ファイル.whr"_qs, u"条件ファイル (CP932 か UTF-8)"_qs}, MagazineOption()},
         .notes = u"ストアが受け付けない条件や、括弧の外に出られる条件は、条件エディタの警告を表示して\n"
                  u"終了コード 1 で終わります。"_qs,
         .run = Check},
    });

}  // namespace
}  // namespace yorukana::cli::condition_command
