// history: the issue history of a magazine from the command line: the list, one issue's
// text, its recipients, and pruning up to a date with the desktop's question.

#include "cli/Command.h"
#include "cli/CsvOutput.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "history/History.h"
#include "sending/RecipientOutcomes.h"
#include "platform/DateText.h"

namespace yorukana::cli {
namespace {

int RequireIssue(Options& options)
{
    const QString text = options.require(u"--issue"_qs);
    bool ok = false;
    const int magCnt = text.toInt(&ok);
    if (!ok)
        throw UsageError(u"--issue takes an issue number, not " + text);
    return magCnt;
}

QDate RequireDate(Options& options)
{
    const QString text = options.require(u"--date"_qs);
    QDate date = DateFromText(text);
    if (!date.isValid())
        date = QDate::fromString(text, u"yyyy/MM/dd"_qs);
    if (!date.isValid())
        throw UsageError(u"--date takes a date as yyyymmdd or yyyy/mm/dd, not " + text);
    return date;
}

int List(Options& options)
{
    const OutputFormat format = TakeFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    options.expectNoMore();
    const QStringList head = {u"発行番号"_qs, u"件名"_qs, u"発行日"_qs, u"発行数"_qs, u"条件"_qs};
    QString out = format == OutputFormat::Csv ? CsvRecord(head) : head.join(u'\t') + u'\n';
    for (const HistoryRow& row : LoadHistory(magazine.magIdx)) {
        const QStringList fields = {QString::number(row.magCnt), row.title, row.addDate, QString::number(row.sendCnt),
                                    row.condition};
        if (format == OutputFormat::Csv) {
            out += CsvRecord(fields);
        } else {
            QStringList cleaned;
            for (const QString& field : fields)
                cleaned << TsvField(field);
            out += cleaned.join(u'\t') + u'\n';
        }
    }
    Print(out);
    return 0;
}

int Show(Options& options)
{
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
    if (!issue->body.endsWith(u'\n'))
        PrintLine(QString());
    return 0;
}

// The recipients in one state, as a table a script can take: UserIdx, UserName, UserAdrs.
int RecipientsIn(Options& options, const QString& stateName)
{
    const std::optional<RecipientState> state = StateFromName(stateName);
    if (!state)
        throw UsageError(u"--state takes accepted, refused, failed, unknown or untried; not " + stateName);
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const int magCnt = RequireIssue(options);
    options.expectNoMore();
    if (!IssueForReuse(magazine.magIdx, magCnt))
        throw CommandError(u"このマガジンに発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    TableWriter table(format);
    table.row({u"UserIdx"_qs, u"UserName"_qs, u"UserAdrs"_qs});
    ForEachRecipientIn(magazine.magIdx, magCnt, *state, [&](const StateRow& row) {
        table.row({QString::number(row.userIdx), row.name, row.address});
    });
    table.finish();
    return 0;
}

int Recipients(Options& options)
{
    if (const std::optional<QString> state = options.value(u"--state"_qs))
        return RecipientsIn(options, *state);
    const OutputFormat format = TakeFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const int magCnt = RequireIssue(options);
    options.expectNoMore();
    const IssueRecipientList list = IssueRecipients(magazine.magIdx, magCnt);
    QString block;
    if (format == OutputFormat::Csv)
        block = CsvRecord({u"UserName"_qs, u"UserAdrs"_qs});
    else
        block = u"送信日時\t" + list.addDate + u"\n件名\t" + TsvField(list.title) + u'\n';
    // Written in blocks, so a large issue streams without one huge buffer.
    for (qsizetype row = 0; row < list.lines.size(); ++row) {
        if (format == OutputFormat::Csv)
            block += CsvRecord({list.lines.name(row), list.lines.address(row)});
        else
            block += list.lines.line(row) + u'\n';
        if (block.size() > 1 << 16) {
            Print(block);
            block.clear();
        }
    }
    Print(block);
    return 0;
}

int DeleteUpTo(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QDate date = RequireDate(options);
    options.expectNoMore();
    RequireConfirmation(DeleteHistoryQuestion(date), yes);
    const DeletedHistory deleted = DeleteHistoryUpTo(magazine.magIdx, date);
    PrintLine(u"deleted " + QString::number(deleted.issues) + u" issues and " + QString::number(deleted.recipients)
              + u" recipient rows");
    return 0;
}

int Run(const QStringList& arguments)
{
    Options options(arguments.mid(1));
    const QString action = arguments.value(0);
    if (action == u"list") return List(options);
    if (action == u"show") return Show(options);
    if (action == u"recipients") return Recipients(options);
    if (action == u"delete-upto") return DeleteUpTo(options);
    throw UsageError(u"history needs list, show, recipients or delete-upto"_qs);
}

const Command command(
    "history",
    "history ACTION --magazine NAME|NUMBER ...   the issues a magazine sent\n"
    "      list        [--format text|csv]   newest first: 発行番号, 件名, 発行日, 発行数, 条件\n"
    "      show        --issue N   the subject and the body of an issue\n"
    "      recipients  --issue N [--format text|csv]   the send time, the subject and one line per\n"
    "                  recipient whose member still exists\n"
    "      recipients  --issue N --state accepted|refused|failed|unknown|untried [--format tsv|csv]\n"
    "                  UserIdx, UserName, UserAdrs of the recipients in that state: accepted by the\n"
    "                  server, refused (5xx or an unusable address), failed (4xx or a lost connection),\n"
    "                  unknown (sent without a verdict: maybe received), untried (not reached yet)\n"
    "      delete-upto --date yyyymmdd|yyyy/mm/dd [--yes]   deletes the issues sent up to the end\n"
    "                  of that day and their recipient rows, in one transaction",
    Run);

}  // namespace
}  // namespace yorukana::cli
