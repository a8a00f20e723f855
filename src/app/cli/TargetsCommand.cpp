// targets: the members a send condition selects, as the send page's "対象者表示..." lists
// them, with their number.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"

namespace yorukana::cli::targets_command {
namespace {

// Checks the condition, counts the members it selects, then prints either the bare number or the
// full table. Both count and rows come from the same target.clause.
int Run(Options& options)
{
    // Taken before expectNoMore, which would otherwise meet it as a leftover argument.
    const bool countOnly = options.flag(u"--count"_qs);
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const ConditionInputs inputs = TakeConditionOptions(options, magazine);
    options.expectNoMore();

    SendCheck check;
    check.forSending = false;
    check.checkServer = false;  // listing needs no server
    check.magazine = magazine.magIdx;
    check.condition = inputs.condition;
    check.choice = inputs.choice;
    check.freeSql = inputs.freeSql;
    // Refuses a bad condition before a clause is built from it and run against the store.
    RefuseIfNotSendable(check);

    const TargetCondition target = BuildTargetClause(inputs, magazine.magIdx, magazine.record.fieldNames);
    const qint64 count = CountTargets(target.clause);
    // With --count, standard output holds the number alone, ready for a script to read.
    if (countOnly) {
        PrintLine(QString::number(count));
        return 0;
    }
    // Description and count go to standard error, so redirected standard output contains nothing
    // but the table.
    PrintError(u"条件: " + target.description);
    PrintError(u"対象者: " + QString::number(count) + u" 人");

    TableWriter table(format, {u"UserIdx"_qs, u"UserName"_qs, u"UserAdrs"_qs});
    // Rows are handed over one at a time and go straight into the writer, so the selected members
    // are never gathered in a list here.
    ForEachTarget(target.clause,
                  [&](const TargetRow& row) { table.row({QString::number(row.userIdx), row.name, row.address}); });
    table.finish();
    return 0;
}

const Command command(
    u"targets"_qs, u"送信の条件が選ぶメンバーを、送信ページの「対象者表示...」のように表示します。"_qs,
    {{.synopsis = u"--magazine 名前|番号 [--count]\n"_qs + kConditionSynopsis,
      .options = Joined({{MagazineOption(), {u"--count"_qs, u"メンバーの代わりに、その人数だけを表示します"_qs}},
                         ConditionOptions()}),
      .notes = ConditionNumbers() + u'\n' + u"見出しは UserIdx、UserName、UserAdrs です。条件の説明と人数は標準エラーに表示します。"_qs,
      .run = Run,
      .output = Output::Table}});

}  // namespace
}  // namespace yorukana::cli::targets_command
