#pragma once
// Every list the commands print goes through one writer: tab-separated with a heading for
// people and simple tools, or "--format csv" (RFC 4180, UTF-8) for scripts, where every
// value comes through unchanged. Both formats carry the same heading and the same rows.

#include "cli/Command.h"

#include <QString>
#include <QStringList>

namespace yorukana::cli {

enum class TableFormat { Tsv, Csv };

// "--format tsv|csv" from the options; tsv when absent, UsageError for anything else.
TableFormat TakeTableFormat(Options& options);

// Writes the heading, then rows, in blocks, so a large table streams without one huge
// buffer.
class TableWriter {
public:
    TableWriter(TableFormat format, const QStringList& heading);
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    void row(const QStringList& fields);
    // Writes what is left. In TSV a value with a tab or line break had those turned into
    // spaces; then a note on standard error says so and points to --format csv.
    void finish();

private:
    TableFormat format_;
    QString block_;
    bool altered_ = false;
    bool finished_ = false;
};

}  // namespace yorukana::cli
