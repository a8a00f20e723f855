#pragma once
// CSV as members travel in it: the import's splitting of one line, the export's quoting,
// and the reading of the files users hand in (CSV and address lists alike).

#include "platform/Error.h"
#include "platform/TextFile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace yorukana {

// The fields of one line, split at `separator` (a comma, or a tab in a file saved as
// tab-separated text). A field may be enclosed in double quotes and then hold the
// separator; a doubled quote is no escape and stays two quotes. Only the part of a field
// before its first separator loses spaces and control characters at both ends, and the
// last field of a line is not trimmed at all. A separator at the end of a line adds no
// empty field.
QStringList SplitCsvLine(QStringView line, QChar separator = u',');
// The same fields as views, into the line or, for a quoted field that lost spaces before
// its first separator, into `scratch`. Both keep their storage from line to line. Only
// the first `maxFields` are kept; the rest are read past without being stored, so a line
// of a million commas costs no more memory than the fields asked for. Returns true when
// the line ends inside a quoted field: one that began with a double quote and has not
// ended with one (blanks after the closing quote of the last field aside).
bool SplitCsvFields(QStringView line, std::vector<QStringView>& fields, QString& scratch, QChar separator = u',',
                    size_t maxFields = std::numeric_limits<size_t>::max());

// The separator of a file whose first line is this: a tab when the line holds tabs and
// no comma (as spreadsheets save "テキスト (タブ区切り)" and "Unicode テキスト"), else a comma.
QChar SeparatorOfFirstLine(QStringView line);

// The value in double quotes, as it is: nothing inside is escaped.
QString QuotedCsvField(const QString& value);

// A file handed in for reading (a CSV file or an address list) could not be read.
class InputFileError : public FileError {
public:
    using FileError::FileError;
};

// How a file without a byte order mark is to be read. A file with one is read as its mark
// says, whatever is asked here.
enum class TextEncoding { Automatic, Utf8, Cp932 };

// Why a file without a byte order mark cannot be read without a choice: it is neither
// valid UTF-8 nor valid CP932 as a whole. Each reading's first broken line, shown both ways.
struct EncodingDoubt {
    struct Line {
        int number = 0;   // line of the file, from 1
        QString asUtf8;   // bytes that are no character as U+FFFD
        QString asCp932;
    };
    Line utf8Breaks;   // the first line that is no UTF-8
    Line cp932Breaks;  // the first line that is no CP932
    // The first line with characters beyond ASCII that both readings take, read two ways
    // (number 0 when there is none): where the publisher sees which reading is right.
    Line readsBothWays;
};

// The lines of the doubt, for a message: where each reading breaks, and those lines in
// both readings (cut to a screen's width).
QString EncodingDoubtText(const EncodingDoubt& doubt);

// A file that must be read with a chosen encoding (TextEncoding::Utf8 or Cp932).
class InputEncodingError : public InputFileError {
public:
    InputEncodingError(const QString& path, const EncodingDoubt& doubt);
    const EncodingDoubt& doubt() const { return doubt_; }

private:
    EncodingDoubt doubt_;
};

// The lines of a text file users hand in: UTF-16 LE or BE and UTF-8 by their byte order
// mark; without one, UTF-8 when the whole text is valid UTF-8, CP932 when the whole text
// is valid CP932, and when it is neither, what `encoding` names (Automatic refuses such a
// file with InputEncodingError). A Ctrl+Z ends the text, lines end at CR LF, LF or CR.
// Throws InputFileError naming the file and why it could not be read.
QStringList ReadInputLines(const QString& path, TextEncoding encoding = TextEncoding::Automatic);

// The doubt about the file's encoding when it has one (ReadInputLines would refuse it),
// else nullopt. Throws InputFileError when the file cannot be read.
std::optional<EncodingDoubt> InputEncodingDoubt(const QString& path);

// The same lines one at a time, each decoded into one buffer. The whole file is held
// once, as its bytes (UTF-16 as its text), so a file that is removed or rewritten while
// its lines are worked on changes nothing.
class InputLines {
public:
    explicit InputLines(const QString& path, TextEncoding encoding = TextEncoding::Automatic);
    qsizetype count() const { return count_; }
    // The next line into `line`, valid until the next call; false after the last.
    bool next(QStringView& line);
    // True when bytes of that line were no character and became U+FFFD.
    bool replacedBytes() const { return replaced_; }
    // Where the next line begins, for seek() to return to: a record of several lines
    // that comes to nothing is read again from the line after its first.
    qsizetype position() const { return at_; }
    void seek(qsizetype position) { at_ = position; }

private:
    bool nextUtf16(QStringView& line);

    std::unique_ptr<FileBytes> file_;
    QByteArrayView bytes_;
    QString text_;  // the whole text of a UTF-16 file
    TextForm form_ = TextForm::Cp932;
    qsizetype at_ = 0;
    qsizetype end_ = 0;
    qsizetype count_ = 0;
    QString line_;
    bool replaced_ = false;
};

// The most lines one record may take: a quoted field that is still open after them was
// opened by a stray quote, not by a cell holding line breaks.
inline constexpr int kMaxRecordLines = 20;

// The records of a member file: a line each, or several lines when a field in double
// quotes holds line breaks (as spreadsheets write a cell with a line break); the line
// breaks stay in the field as LF. The separator is the first line's
// (SeparatorOfFirstLine). A quoted field that does not close within kMaxRecordLines
// lines, or by the end of the file, leaves its first line a record of its own, marked
// unclosed, and reading goes on at the line after it.
class CsvRecords {
public:
    // fieldsUsed: how many fields from the left are kept (the rest are read past).
    // Throws InputFileError as InputLines does.
    CsvRecords(const QString& path, TextEncoding encoding, size_t fieldsUsed);

    qsizetype lineCount() const { return lines_.count(); }  // every line of the file
    QChar separator() const { return separator_; }

    // The next record; false after the last.
    bool next();
    // Passes over the next line, whatever it holds (a heading, which is one line even when
    // a quote in it never closes); false at the end.
    bool skipLine();
    // Its fields, valid until the next call (empty for an empty line).
    const std::vector<QStringView>& fields() const { return fields_; }
    bool empty() const { return empty_; }
    int firstLine() const { return first_; }  // lines of the file, from 1
    int lastLine() const { return last_; }
    // A quoted field ran past kMaxRecordLines lines or the end: the fields are those of
    // the first line alone, as if the quote closed at its end.
    bool unclosed() const { return unclosed_; }
    bool replacedBytes() const { return replaced_; }

private:
    InputLines lines_;
    size_t used_;
    QChar separator_ = u',';
    int nextLine_ = 1;
    std::vector<QStringView> fields_;
    QString scratch_;
    QString record_;
    bool empty_ = false;
    int first_ = 0;
    int last_ = 0;
    bool unclosed_ = false;
    bool replaced_ = false;
};

}  // namespace yorukana
