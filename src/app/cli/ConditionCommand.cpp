// condition: checks a condition file of the condition editor against the store, with a
// magazine's field names, and prints the SQL form the send page would use.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"

namespace yorukana::cli {
namespace {

int Check(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QStringList files = options.positional();
    if (files.size() != 1)
        throw UsageError(u"condition check takes one condition file"_qs);
    const QString display = LoadConditionFile(files.first());
    const TranslatedCondition condition = TranslateAndCheck(display, magazine.record.fieldNames);
    if (!condition.check.valid)
        throw CommandError(ConditionWarning(condition.check, magazine.record.fieldNames));
    PrintLine(condition.sql);
    return 0;
}

int Run(const QStringList& arguments)
{
    Options options(arguments.mid(1));
    const QString action = arguments.value(0);
    if (action == u"check") return Check(options);
    throw UsageError(u"condition needs check"_qs);
}

const Command command(
    "condition",
    "condition check FILE.whr --magazine NAME|NUMBER   checks a condition file\n"
    "      Translates the file's condition with the magazine's field names, runs it against the\n"
    "      store read-only, and prints its SQL form; a condition the store refuses, or one that\n"
    "      could leave its parentheses, is reported with the condition editor's warning (exit 1).",
    Run);

}  // namespace
}  // namespace yorukana::cli
