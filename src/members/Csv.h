#pragma once
// CSV as members travel in it: the import's splitting of one line, the export's quoting,
// and the reading of the files users hand in (CSV and address lists alike).

#include "platform/Error.h"
#include "platform/TextFile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace yorukana {

// The fields of one line. A field may be enclosed in double quotes and then hold commas;
// a doubled quote is no escape and stays two quotes. Only the part of a field before its
// first comma loses spaces and control characters at both ends, and the last field of a
// line is not trimmed at all. A comma at the end of a line adds no empty field.
QStringList SplitCsvLine(QStringView line);
// The same fields as views, into the line or, for a quoted field that lost spaces before
// its first comma, into `scratch`. Both keep their storage from line to line.
void SplitCsvFields(QStringView line, std::vector<QStringView>& fields, QString& scratch);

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

// The same lines one at a time, each decoded into one buffer: a large file is held once,
// as its bytes, not again as text and again as lines.
class InputLines {
public:
    explicit InputLines(const QString& path);  // throws InputFileError
    qsizetype count() const { return count_; }
    // The next line into `line`, valid until the next call; false after the last.
    bool next(QStringView& line);
    // True when bytes of that line were no character and became U+FFFD.
    bool replacedBytes() const { return replaced_; }

private:
    std::unique_ptr<FileBytes> file_;
    QByteArrayView bytes_;
    bool utf8_ = false;
    qsizetype at_ = 0;
    qsizetype end_ = 0;
    qsizetype count_ = 0;
    QString line_;
    bool replaced_ = false;
};

}  // namespace yorukana
