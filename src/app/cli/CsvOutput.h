#pragma once
// Machine output of the commands that offer "--format csv": RFC 4180 records in UTF-8.

#include "cli/Command.h"

#include <QStringList>

namespace yorukana::cli {

enum class OutputFormat { Text, Csv };

// Takes "--format text|csv" from the options (text when absent); UsageError otherwise.
OutputFormat TakeFormat(Options& options);

// One record: fields joined by commas, a field holding a comma, a double quote, CR or LF
// in double quotes with its double quotes doubled; ended by CR LF.
QString CsvRecord(const QStringList& fields);

}  // namespace yorukana::cli
