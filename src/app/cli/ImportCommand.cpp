// import: members of a magazine read from a CSV file, as the desktop program's import.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "members/Csv.h"
#include "members/Consent.h"
#include "members/CsvImport.h"
#include "store/Preferences.h"

#include <optional>

namespace yorukana::cli::import_command {
namespace {

// Turns the keys of --order into column positions, left to right. Empty parts are skipped and hold
// no position: "M,,A" gives the name first and the address second, not third. Blanks around a key
// are trimmed, so "M, A" works too.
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
    // This also catches an empty --order, which leaves no fields at all.
    if (!fields.contains(int(MemberColumn::Address)))
        throw UsageError(u"メールアドレスは必ずチェックする必要があります。 (--order に A を含めてください)"_qs);
    return MakeImportMapping(fields);
}

int Run(Options& options)
{
    const std::optional<QString> order = options.value(u"--order"_qs);
    const ImportMapping mapping = order ? ParseOrder(*order) : DefaultImportMapping();
    ImportOptions importOptions;
    // The --no- flags are negative and the fields positive, so each is inverted: with no flags
    // given, the first line is a heading and duplicates are replaced. --allow-suppressed is taken
    // as it stands and is off by default.
    importOptions.headingLine = !options.flag(u"--no-heading"_qs);
    importOptions.replaceDuplicates = !options.flag(u"--no-replace"_qs);
    importOptions.allowSuppressed = options.flag(u"--allow-suppressed"_qs);
    importOptions.encoding = EncodingOfOption(options);
    // Without the option the record says "不明": a script is not asked.
    if (const std::optional<QString> consent = options.value(u"--consent"_qs)) {
        // An empty problem text means that the value is accepted. The check sees the value as
        // typed, and the trimmed form is what gets recorded.
        if (const QString problem = ConsentMethodProblem(*consent); !problem.isEmpty())
            throw UsageError(u"--consent: "_qs + problem);
        importOptions.consent = consent->trimmed();
    }
    // The order, encoding and consent are all judged above, so a mistake in one of them is
    // reported without opening the store.
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString file = options.oneFile(u"取り込む CSV ファイルをひとつ指定してください。"_qs);

    // The bar needs the number of lines, which is known only once the import reports it, so it
    // starts empty and total creates it. done uses the bar without testing it, which means total
    // has to be called before done.
    std::optional<ProgressBar> bar;
    ImportProgress progress;
    progress.total = [&bar](int lines) { bar.emplace(u"取り込み"_qs, lines); };
    progress.done = [&bar](int done) {
        // Redraws only when the low ten bits are zero, at multiples of 1024: a file of 2500 lines
        // moves the bar at 1024 and 2048, and finish below closes it.
        if ((done & 1023) == 0)
            bar->update(done);
    };
    ImportOutcome outcome;
    // Both handlers tell the user that nothing was imported, which holds only while ImportMembers
    // throws these two errors before it stores the first row. Other errors pass through to Main.
    try {
        outcome = ImportMembers(file, magazine.magIdx, mapping, importOptions, progress);
    } catch (const InputEncodingError& e) {
        throw CommandError(EncodingDoubtRefusal(e) + u"\n何も取り込んでいません。");
    } catch (const InputFileError& e) {
        throw CommandError(e.text() + u"\n何も取り込んでいません。");
    }
    // The bar is still empty if the import ended without reporting a total.
    if (bar)
        bar->finish();
    PrintLine(QString::number(outcome.added) + u" 人のメンバーを追加し、" + QString::number(outcome.updated)
              + u" 人のメンバーを更新しました。");
    // The warning goes to standard error with the path of the log, and the count of rejected lines
    // is added only when there are some. The exit code stays 0 in either case.
    if (const QString warning = ImportWarning(outcome); !warning.isEmpty())
        PrintError(warning + u": " + ImportLogPath()
                   + (outcome.anyRejected() ? u"\n" + QString::number(outcome.rejected) + u" 行を取り込んでいません。"
                                            : QString()));
    return 0;
}

const Command command(
    u"import"_qs, u"CSV ファイルのメンバーをマガジンに取り込みます。"_qs,
    {{.synopsis = u"ファイル --magazine 名前|番号 [--order キー,...] [--no-heading] [--no-replace] [--allow-suppressed]\n"
                  u"[--encoding utf-8|cp932] [--consent 同意の取得方法]"_qs,
      .options = {{u"ファイル"_qs, u"CSV ファイル (Shift_JIS、UTF-8、BOM 付きの UTF-16)。1行目にタブがあってコンマが\n"
                                u"ないときはタブ区切りとして読みます"_qs},
                  MagazineOption(),
                  {u"--order キー,..."_qs,
                   u"ファイルの列が持つ項目を左から順に。既定は全11項目をこの順に (export の形):\n"
                   u"M,A,U,F1,F2,F3,C1,C2,D1,D2,S\n"
                   u"M 名前、A メールアドレス (必須)、U url、F1-F3 フラグ、C1-C2 数字、D1-D2 日付、S 登録日"_qs},
                  {u"--no-heading"_qs, u"1行目も取り込みます (既定では1行目を見出しとして読み飛ばします)"_qs},
                  {u"--no-replace"_qs, u"登録済みのアドレスの行も新しいメンバーとして追加します\n"
                                       u"(既定ではそのメンバーの項目を置き換えます)"_qs},
                  AllowSuppressedOption(),
                  EncodingOption(),
                  {u"--consent 同意の取得方法"_qs,
                   u"このファイルのメンバーがどう同意したか (「本人が登録フォームから申し込み」など)。取り込む行\n"
                   u"ごとに同意の記録に残します。指定しないときは「不明」と記録します"_qs}},
      .notes = u"不正なアドレスの行、名前・url・アドレスが上限 (256、2048、254 文字) より長い行、名前か url に\n"
               u"タブ以外の制御文字がある行、数字が -2147483648 から 2147483647 の整数でない行は取り込まず、\n"
               u"エラーログ ImportError.log (UTF-8) に理由とともに書き、そのパスを表示します (タブは空白として\n"
               u"取り込みます)。引用符 (\") の中の改行は項目の一部として読みます (20 行まで)。日付は yyyy/m/d、\n"
               u"yyyy-mm-dd (あとに時刻があってもかまいません) と yyyymmdd を読み、ほかの値はログに書きます。\n"
               u"配信停止になったアドレスの行は、--allow-suppressed なしでは新しいメンバーにせず、同じログに書きます。\n"
               u"不正な行があっても、終了コードは 0 です。\n"
               u"取り込み中にマガジンが削除されたときは、それまでに追加した人数を表示して中止します (終了コード 1)。"_qs,
      .run = Run}});

}  // namespace
}  // namespace yorukana::cli::import_command
