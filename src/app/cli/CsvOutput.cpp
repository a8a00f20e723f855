/*
 * Reads the choice between text and CSV from a command's options and formats single CSV records.
 */
#include "cli/CsvOutput.h"

namespace yorukana::cli {

OutputFormat TakeFormat(Options& options)
{
    const std::optional<QString> format = options.value(u"--format"_qs);
    if (!format || *format == u"text")
        return OutputFormat::Text;
    if (*format == u"csv")
        return OutputFormat::Csv;
    throw UsageError(u"--format takes text or csv, not " + *format);
}

QString CsvRecord(const QStringList& fields)
{
    QString record;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += u',';
        QString field = fields[i];
        if (field.contains(u',') || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n')) {
            // Inner quotes are doubled before the outer pair is added, or that pair would be
            // doubled as well: a"b becomes "a""b".
            field.replace(u"\""_qs, u"\"\""_qs);
            field = u'"' + field + u'"';
        }
        record += field;
    }
    return record + u"\r\n";
}

}  // namespace yorukana::cli
