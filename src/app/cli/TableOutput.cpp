/*
 * Turns rows of strings into CSV or tab-separated text and prints them in blocks. The constructor
 * sends the heading through row() like any other line, row() collects finished lines in block_ and
 * prints them when it grows large, and finish() prints the rest. A caller must end with finish(),
 * since nothing else flushes the last block.
 */
#include "cli/TableOutput.h"

namespace yorukana::cli {
namespace {

// RFC 4180: quoted when it holds a comma, a double quote, CR or LF; quotes doubled.
QString CsvField(const QString& text)
{
    bool quote = false;
    for (QChar c : text)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    if (!quote)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(u'"', u"\"\""_qs);
    return u'"' + quoted + u'"';
}

// A tab or a line break would cut the line or the field: each becomes a space.
QString TsvField(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

}  // namespace

TableFormat TakeTableFormat(Options& options)
{
    const std::optional<QString> given = options.value(u"--format"_qs);
    if (!given || *given == u"tsv")
        return TableFormat::Tsv;
    if (*given == u"csv")
        return TableFormat::Csv;
    throw UsageError(u"--format には tsv か csv を指定してください: " + *given);
}

TableWriter::TableWriter(TableFormat format, const QStringList& heading) : format_(format)
{
    row(heading);
}

void TableWriter::row(const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (format_ == TableFormat::Csv) {
            if (i)
                block_ += u',';
            block_ += CsvField(fields[i]);
        } else {
            if (i)
                block_ += u'\t';
            const QString field = TsvField(fields[i]);
            // Once set it stays set, so a single changed value in the whole table, heading
            // included, is enough for the note in finish().
            altered_ = altered_ || field != fields[i];
            block_ += field;
        }
    }
    block_ += format_ == TableFormat::Csv ? u"\r\n"_qs : u"\n"_qs;
    // Tested only after a whole row, so a block never ends inside a line. The limit is 65536
    // UTF-16 units, and one long row may exceed it.
    if (block_.size() > 1 << 16) {
        Print(block_);
        block_.clear();
    }
}

void TableWriter::finish()
{
    // A second call does nothing, so neither text nor note is printed twice.
    if (finished_)
        return;
    finished_ = true;
    Print(block_);
    block_.clear();
    if (altered_)
        PrintError(u"注意: タブや改行を含む値は空白に置き換えて表示しました。値をそのまま得るには --format csv を使ってください。"_qs);
}

}  // namespace yorukana::cli
