// history: the issue history of a magazine from the command line: the list, one issue's
// text, its recipients, and pruning up to a date with the desktop's question.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "history/History.h"
#include "sending/RecipientOutcomes.h"
#include "platform/DateText.h"

namespace yorukana::cli::history_command {
namespace {

// toInt clears ok for empty text, for text such as 12a and for a number too large for an int, and
// each of these is a usage error. A negative number passes here; whether an issue has that number
// is left to the lookup in the store.
int RequireIssue(Options& options)
{
    const QString text = options.require(u"--issue"_qs);
    bool ok = false;
    const int magCnt = text.toInt(&ok);
    if (!ok)
        throw UsageError(u"--issue には発行番号を指定してください: " + text);
    return magCnt;
}

QDate RequireDate(Options& options)
{
    const QString text = options.require(u"--date"_qs);
    QDate date = DateFromText(text);
    // The slash form is tried only when DateFromText gives no valid date, so 20240315 and
    // 2024/03/15 name the same day. If both readings fail, the date is still invalid and the text
    // is refused.
    if (!date.isValid())
        date = QDate::fromString(text, u"yyyy/MM/dd"_qs);
    if (!date.isValid())
        throw UsageError(u"--date には日付を yyyymmdd か yyyy/mm/dd の形で指定してください: " + text);
    return date;
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    options.expectNoMore();
    TableWriter table(format, {u"発行番号"_qs, u"件名"_qs, u"発行日"_qs, u"発行数"_qs, u"条件"_qs});
    for (const HistoryRow& row : LoadHistory(magazine.magIdx))
        table.row({QString::number(row.magCnt), row.title, row.addDate, QString::number(row.sendCnt), row.condition});
    table.finish();
    return 0;
}

int Show(Options& options)
{
    // The store is opened before the options are judged, so a missing store is reported ahead of a
    // wrong --magazine or --issue.
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const int magCnt = RequireIssue(options);
    options.expectNoMore();
    const std::optional<IssueText> issue = IssueForReuse(magazine.magIdx, magCnt);
    if (!issue)
        throw CommandError(u"このマガジンに発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    PrintLine(u"件名: " + issue->title);
    PrintLine(QString());
    Print(issue->body);
    // A body without a final line break gets one, so that whatever the terminal shows next starts
    // on its own line. A body that already ends in one is left as it is; an empty body counts as
    // having none.
    if (!issue->body.endsWith(u'\n'))
        PrintLine(QString());
    return 0;
}

// The recipients in one state, as a table a script can take: UserIdx, UserName, UserAdrs.
int RecipientsIn(Options& options, const QString& stateName)
{
    // The state name is checked before the store is opened, so a misspelled one is a usage error
    // even where no store exists.
    const std::optional<RecipientState> state = StateFromName(stateName);
    if (!state)
        throw UsageError(u"--state には accepted、refused、failed、unknown、untried のどれかを指定してください: " + stateName);
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const int magCnt = RequireIssue(options);
    options.expectNoMore();
    // Only the existence of the issue matters here; its text is dropped. Without this check a
    // wrong issue number could look like an issue that has no recipient in the given state.
    if (!IssueForReuse(magazine.magIdx, magCnt))
        throw CommandError(u"このマガジンに発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    TableWriter table(format, {u"UserIdx"_qs, u"UserName"_qs, u"UserAdrs"_qs});
    // Each recipient becomes a table row as it is visited, with no list gathered first. The lambda
    // refers to the local table, so it must not be kept beyond this call.
    ForEachRecipientIn(magazine.magIdx, magCnt, *state, [&](const StateRow& row) {
        table.row({QString::number(row.userIdx), row.name, row.address});
    });
    table.finish();
    return 0;
}

int Recipients(Options& options)
{
    // With --state the whole command passes to RecipientsIn, whose table has UserIdx as an extra
    // first column. The branch comes before the other options are read because RecipientsIn reads
    // them itself.
    if (const std::optional<QString> state = options.value(u"--state"_qs))
        return RecipientsIn(options, *state);
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const int magCnt = RequireIssue(options);
    options.expectNoMore();
    const IssueRecipientList list = IssueRecipients(magazine.magIdx, magCnt);
    // What the history dialog shows above the list goes beside the table, as targets does
    // with its condition, so standard output holds the table alone.
    PrintError(u"送信日時: " + list.addDate);
    PrintError(u"件名: " + list.title);
    TableWriter table(format, {u"UserName"_qs, u"UserAdrs"_qs});
    for (qsizetype row = 0; row < list.lines.size(); ++row)
        table.row({list.lines.name(row), list.lines.address(row)});
    table.finish();
    return 0;
}

// Deletes for one magazine only. The magazine and the date are both settled before the question is
// asked, since the question shows the date.
int DeleteUpTo(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QDate date = RequireDate(options);
    options.expectNoMore();
    // No result comes back from this call, so an exception is the only way a "no" can stop the
    // command. It must stay ahead of DeleteHistoryUpTo, which deletes without asking anything
    // itself here.
    RequireConfirmation(DeleteHistoryQuestion(date), yes);
    const DeletedHistory deleted = DeleteHistoryUpTo(magazine.magIdx, date);
    PrintLine(u"発行 " + QString::number(deleted.issues) + u" 件と送信先 " + QString::number(deleted.recipients)
              + u" 件を削除しました。");
    return 0;
}

// Nothing else in this file uses the object: the handlers are reached through the .run pointers.
// Output::Table stands on the forms whose handlers call TakeTableFormat, list and recipients, and
// should follow that call when a form changes.
const Command command(
    u"history"_qs, u"マガジンの発行の履歴を一覧表示し、発行の本文と送信先を表示し、古い履歴を削除します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"発行の一覧を新しい順に表示します。"_qs,
         .synopsis = u"--magazine 名前|番号"_qs,
         .options = {MagazineOption()},
         .notes = u"見出しは 発行番号、件名、発行日、発行数、条件 です。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"show"_qs,
         .summary = u"発行の件名と本文を表示します。"_qs,
         .synopsis = u"--magazine 名前|番号 --issue 番号"_qs,
         .options = {MagazineOption(), {u"--issue 番号"_qs, u"発行番号"_qs}},
         .run = Show},
        {.name = u"recipients"_qs,
         .summary = u"発行の送信先のうち、今もメンバーであるものを表示します。"_qs,
         .synopsis = u"--magazine 名前|番号 --issue 番号 [--state 状態]"_qs,
         .options = {MagazineOption(),
                     {u"--issue 番号"_qs, u"発行番号"_qs},
                     {u"--state 状態"_qs,
                      u"その状態の送信先だけを表示します: accepted (サーバが受け付けた)、refused (5xx または"
                      u"使えないアドレス)、failed (4xx または接続の切断)、unknown (送ったが結果不明: 届いたかも"
                      u"しれない)、untried (まだ送っていない)"_qs}},
         .notes = u"見出しは UserName、UserAdrs です。送信日時と件名は標準エラーに表示します。\n"
                  u"--state を指定したときの見出しは UserIdx、UserName、UserAdrs です。"_qs,
         .run = Recipients,
         .output = Output::Table},
        {.name = u"delete-upto"_qs,
         .summary = u"その日までに送った発行とその送信先の記録を、ひとつのトランザクションで削除します。"_qs,
         .synopsis = u"--magazine 名前|番号 --date yyyymmdd|yyyy/mm/dd [--yes]"_qs,
         .options = {MagazineOption(),
                     {u"--date 日付"_qs, u"この日の終わりまでに送った発行を削除します"_qs},
                     {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = u"送信中は実行できません (終了コード 1)。"_qs,
         .run = DeleteUpTo},
    });

}  // namespace
}  // namespace yorukana::cli::history_command
