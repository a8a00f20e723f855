// import: members of a magazine read from a CSV file, as the desktop program's import.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/Csv.h"
#include "members/CsvImport.h"
#include "store/Preferences.h"

#include <optional>

namespace yorukana::cli {
namespace {

const char* const kUsage =
    "import FILE --magazine NAME|NUMBER [--order M,A,U,F1,F2,F3,C1,C2,D1,D2,S] [--no-heading] [--no-replace]\n"
    "      CSV ファイル (Shift_JIS または UTF-8) のメンバーをマガジンに取り込みます。\n"
    "      --order      ファイルの列が持つ項目を左から順に (既定は全11項目をこの順に: エクスポートの形)。\n"
    "                   M 名前, A メールアドレス (必須), U url, F1-F3 フラグ, C1-C2 カウンタ, D1-D2 日付, S 登録日\n"
    "      --no-heading 1行目も取り込みます (既定では1行目は見出しとして読み飛ばします)。\n"
    "      --no-replace 登録済みのアドレスの行も新しいメンバーとして追加します\n"
    "                   (既定ではそのメンバーの項目を置き換えます)。\n"
    "      不正なアドレスの行、名前か url にタブ以外の制御文字がある行は取り込まず、エラーログ\n"
    "      ImportError.log に理由とともに書き、そのパスを表示します (タブは空白として取り込みます)。\n"
    "終了コード: 0 完了 (不正な行があっても)、1 拒否または失敗、2 使い方の誤り。";

ImportMapping ParseOrder(const QString& text)
{
    QList<int> fields;
    for (const QString& key : text.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<MemberColumn> kind = MemberColumnFromKey(key.trimmed());
        if (!kind)
            throw UsageError(u"不明な項目のキーです: " + key + u" (M, A, U, F1, F2, F3, C1, C2, D1, D2, S)");
        fields << int(*kind);
    }
    if (fields.size() > kImportPositions)
        throw UsageError(u"--order に指定できる項目は " + QString::number(kImportPositions) + u" 個までです。");
    if (!fields.contains(int(MemberColumn::Address)))
        throw UsageError(u"メールアドレスは必ずチェックする必要があります。 (--order に A を含めてください)"_qs);
    return MakeImportMapping(fields);
}

int Run(const QStringList& arguments)
{
    Options options(arguments);
    const std::optional<QString> order = options.value(u"--order"_qs);
    const ImportMapping mapping = order ? ParseOrder(*order) : DefaultImportMapping();
    ImportOptions importOptions;
    importOptions.headingLine = !options.flag(u"--no-heading"_qs);
    importOptions.replaceDuplicates = !options.flag(u"--no-replace"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString file = options.oneFile(u"取り込む CSV ファイルをひとつ指定してください。"_qs);

    std::optional<ProgressBar> bar;
    ImportProgress progress;
    progress.total = [&bar](int lines) { bar.emplace(u"import"_qs, lines); };
    progress.done = [&bar](int done) {
        if ((done & 1023) == 0)
            bar->update(done);
    };
    ImportOutcome outcome;
    try {
        outcome = ImportMembers(file, magazine.magIdx, mapping, importOptions, progress);
    } catch (const InputFileError& e) {
        throw CommandError(u"ファイルを読めません: " + file + u": " + e.text() + u"\n何も取り込んでいません。");
    }
    if (bar)
        bar->finish();
    PrintLine(QString::number(outcome.added) + u" 人のメンバーを追加し、" + QString::number(outcome.updated)
              + u" 人のメンバーを更新しました。");
    if (const QString warning = ImportWarning(outcome); !warning.isEmpty())
        PrintError(warning + u": " + ImportLogPath()
                   + (outcome.anyRejected() ? u"\n" + QString::number(outcome.rejected) + u" 行を取り込んでいません。"
                                            : QString()));
    return 0;
}

const Command command("import", kUsage, Run);

}  // namespace
}  // namespace yorukana::cli
