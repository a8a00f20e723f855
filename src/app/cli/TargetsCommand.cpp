// targets: the members a send condition selects, as the send page's "対象者表示..." lists
// them, with their number.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"

namespace yorukana::cli {
namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, quotes doubled.
QString CsvField(QString text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    text.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + text + u'"';
}

int Run(const QStringList& arguments)
{
    Options options(arguments);
    const bool countOnly = options.flag(u"--count"_qs);
    const QString format = options.value(u"--format"_qs).value_or(u"tsv"_qs);
    if (format != u"tsv" && format != u"csv")
        throw UsageError(u"--format takes tsv or csv, not " + format);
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
    RefuseIfNotSendable(check);

    const TargetCondition target = BuildTargetClause(inputs, magazine.magIdx, magazine.record.fieldNames);
    const qint64 count = CountTargets(target.clause);
    if (countOnly) {
        PrintLine(QString::number(count));
        return 0;
    }
    PrintError(u"条件: " + target.description);
    PrintError(u"対象者: " + QString::number(count) + u" 人");

    const bool csv = format == u"csv";
    auto line = [&](const QStringList& fields) -> QString {
        QStringList out;
        for (const QString& f : fields)
            out << (csv ? CsvField(f) : TsvField(f));
        return out.join(csv ? u',' : u'\t') + (csv ? u"\r\n" : u"\n");
    };
    QString block = line({u"UserIdx"_qs, u"UserName"_qs, u"UserAdrs"_qs});
    ForEachTarget(target.clause, [&](const TargetRow& row) {
        block += line({QString::number(row.userIdx), row.name, row.address});
        if (block.size() > 1 << 16) {
            Print(block);
            block.clear();
        }
    });
    Print(block);
    return 0;
}

const QByteArray kUsage =
    QByteArray("targets --magazine NAME|NUMBER [condition] [--format tsv|csv] [--count]   the members a condition "
               "selects\n"
               "      Standard output: UserIdx, UserName, UserAdrs of each member, or only their number with\n"
               "      --count; standard error: the condition's description and the number.\n")
    + kConditionUsage;

const Command command("targets", kUsage.constData(), Run);

}  // namespace
}  // namespace yorukana::cli
