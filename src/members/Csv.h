#pragma once
// CSV as members travel in it: the import's splitting of one line, the export's quoting,
// and the reading of the files users hand in (CSV and address lists alike).

#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace yorukana {

// The fields of one line. A field may be enclosed in double quotes and then hold commas;
// a doubled quote is no escape and stays two quotes. Only the part of a field before its
// first comma loses spaces and control characters at both ends, and the last field of a
// line is not trimmed at all. A comma at the end of a line adds no empty field.
QStringList SplitCsvLine(QStringView line);

// The value in double quotes, as it is: nothing inside is escaped.
QString QuotedCsvField(const QString& value);

// A file handed in for reading (a CSV file or an address list) could not be read.
class InputFileError : public FileError {
public:
    using FileError::FileError;
};

// The lines of a text file users hand in: CP932 or UTF-8 (with or without a BOM), a
// Ctrl+Z ends the text, lines end at CR LF, LF or CR. The whole file is read at once, so
// a file that is removed or rewritten while its lines are worked on changes nothing.
// Throws InputFileError with the system's message.
QStringList ReadInputLines(const QString& path);
// The same text before it is cut into lines (SplitLineViews cuts it without copies).
QString ReadInputText(const QString& path);

}  // namespace yorukana
