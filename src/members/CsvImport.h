#pragma once
// Members of one magazine read from a CSV file: each data line becomes a new member, an
// update of the member with its address, or a line of the import error log.

#include "members/Csv.h"
#include "platform/Error.h"

#include <QDate>
#include <QVariant>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace yorukana {

// The eleven import fields carry the numbers of the member list's column kinds
// (MemberColumn): 0 name, 1 address, 2 url, 3-5 flags, 6-7 counters, 8-9 dates, 10 AddDate.
inline constexpr int kImportFields = 11;
inline constexpr int kImportPositions = 32;

// For each column position of the file from the left, the import field it holds or -1.
using ImportMapping = std::array<int, kImportPositions>;

// The checked entries, top to bottom, take positions 0, 1, 2...; the rest hold -1.
ImportMapping MakeImportMapping(const QList<int>& fieldsInFileOrder);

// The mapping of every field in number order (what the export writes).
ImportMapping DefaultImportMapping();

// The texts of the eleven fields in number order: "メンバー名", "メールアドレス", "url",
// the seven field names, "登録日".
QStringList ImportFieldNames(const QStringList& fieldNames);

// The number of the last of the eleven names equal to text, or -1; two fields of the same
// name both stand for the later one.
int ImportFieldOfName(const QString& text, const QStringList& fieldNames);

// One entry of the import dialog's list.
struct ImportEntry {
    QString text;
    bool checked = true;
};

// The dialog's entries as it opens: the eleven names in number order, all checked.
QList<ImportEntry> ImportEntries(const QStringList& fieldNames);

// The warning OK gives for these entries, or empty text when they may be used: none
// checked, or the first "メールアドレス" entry unchecked.
QString ImportEntriesProblem(const QList<ImportEntry>& entries);

// The checked entries, top to bottom, at positions 0, 1, 2..., each as ImportFieldOfName.
ImportMapping ImportMappingOfEntries(const QList<ImportEntry>& entries, const QStringList& fieldNames);

// The first position holding the field, or -1.
int ImportColumnOfField(const ImportMapping& mapping, int field);

// 1 when the text is exactly "1", else 0.
int ImportFlagValue(QStringView text);

// The text without its commas when it holds a decimal digit, else "0".
QString ImportCounterValue(const QString& text);

// What a counter value is handed to the store as: a whole number as a number, a number
// with a fraction rounded to the nearest whole one (halves to the even neighbour), any
// other text as it is (the import refuses it unless the store would read it as a whole
// number).
QVariant ImportCounterStoreValue(const QString& counterValue);

// The day a date field names, as "yyyymmdd": "yyyy/m/d" or "yyyy-m-d" (one or two
// digits for month and day; spreadsheets write the one, other programs the other), either
// of them followed by a time, or the export's eight digits; blanks around it do not
// count. An empty field gives today. Any other text, and a day the calendar lacks, gives
// nullopt: the import logs it and takes the field as absent.
std::optional<QString> ImportDateValue(const QString& text, const QDate& today);

// Lines are written in batches: each line is still its own statement, and a line the
// store refuses undoes only itself, so the lines before it are committed and stay. One
// commit per line would make a large import write every touched page once per line.
// Between batches other connections may write.
inline constexpr int kImportLinesPerCommit = 2000;

struct ImportOptions {
    bool headingLine = true;        // the first line is a heading and is skipped
    bool replaceDuplicates = true;  // a line with a member's address updates that member
    bool allowSuppressed = false;   // the publisher's word: a suppressed address becomes a member again
    TextEncoding encoding = TextEncoding::Automatic;  // for a file without a byte order mark
    // How the file's members agreed to receive the magazine, in the publisher's words
    // ("同意の取得方法"), recorded for every line; empty records "不明".
    QString consent;
};

struct ImportOutcome {
    int added = 0;
    int updated = 0;
    int rejected = 0;      // lines refused (each has its line in the error log)
    int badAddresses = 0;  // of them, lines refused for their address
    int replaced = 0;      // lines imported with bytes that were no character as U+FFFD (logged)
    int suppressed = 0;    // lines not added for a suppressed address (logged; members/Suppression.h)
    int withoutAddress = 0;  // lines too short to reach the address column, added without one (logged)
    int unreadDates = 0;     // date fields that were no date, taken as absent (logged)
    bool anyRejected() const { return rejected > 0; }
};

// What the import tells at its end, or empty text when every line went in as it was:
// "インポート中に不正なアドレスを発見しました。" when an address was refused, a line each for
// lines refused for another value, lines with replaced bytes, lines skipped for a
// suppressed address, lines without an address and dates that were no date, then
// "エラーログを確認してください。".
QString ImportWarning(const ImportOutcome& outcome);

// The log's reason for a line too short to reach the address column.
QString NoAddressLineText();

// The log's reason for a line not added because its address is suppressed.
QString SuppressedLineText();

// The log's reason for a line whose bytes were partly no character.
QString ReplacedBytesText();

// What an import had in the store when it stopped: every data line up to lastDataLine.
struct ImportKept {
    int lastDataLine = 0;
    int added = 0;
    int updated = 0;
};

// The import stopped at a line: the store refused its statement, or could not keep what
// came before it (a full disk), or the log could not be written. The text says where it
// stopped (the data line as the log counts it, the line of the file and the file's lines),
// what was kept and why, in Japanese.
class ImportStoppedError : public StoreError {
public:
    ImportStoppedError(int dataLine, int fileLine, qsizetype fileLines, const ImportKept& kept, const QString& why);
    int dataLine() const { return dataLine_; }
    const ImportKept& kept() const { return kept_; }

private:
    int dataLine_;
    ImportKept kept_;
};

// The magazine was deleted by another process while the import ran. The batch that found
// it gone wrote nothing, and what the batches before it wrote went with the magazine;
// the text says how many members they had added and updated.
class ImportMagazineGoneError : public StoreError {
public:
    ImportMagazineGoneError(int magIdx, int dataLine, const ImportOutcome& before);
};

// Progress: total is called once with the number of lines of the file (heading and empty
// lines included), done after each data line with the number of data lines handled.
struct ImportProgress {
    std::function<void(int lines)> total;
    std::function<void(int dataLines)> done;
};

// "ImportError.log" in DocumentsFolder.
QString ImportLogPath();

// The suppressed addresses (members/Suppression.h) of the lines the import with these
// options would not add, each once, in the order of the file; nothing is written. The
// window asks about them before the import. Throws InputFileError when the file cannot
// be read.
QStringList SuppressedAddressesToImport(const QString& path, int magIdx, const ImportMapping& mapping,
                                        const ImportOptions& options);

// The window's question about those addresses; はい lifts their suppression.
QString SuppressedImportQuestion(const QStringList& addresses);

// The whole import of one file into the magazine, record by record (members/Csv.h:
// CsvRecords). The error log at logPath is replaced (created empty first, UTF-8), one line
// "line N  ADDRESS  REASONS" per data line refused, or taken in with something to say
// (replaced bytes, no address column, a date that was no date); N is the record's first
// line, data lines counted from 1 after a skipped heading, empty ones included. A line is
// refused for an address that fails the check, a name, url or address past its limit
// (store/MemberLimits.h), a control character in the name or url (a tab is taken as a
// space), a counter that is no whole number from -2147483648 to 2147483647, or a quoted
// field that never closes; the import goes on with the next line. A line that would add
// a member with a suppressed address is skipped and logged unless options.allowSuppressed
// (which takes the address off the list); a line that updates a member goes in. Every
// line added or updated writes its event of the consent record (store/ConsentRecord.h)
// with options.consent and the file's name, in the same batch as the line. Throws
// InputFileError when the file cannot be read, InputEncodingError when its encoding must
// be chosen (nothing done), FileError when the log cannot be made (nothing imported),
// ImportStoppedError at a line the store refuses, ImportMagazineGoneError when a batch
// finds the magazine deleted by another process.
ImportOutcome ImportMembers(const QString& path, int magIdx, const ImportMapping& mapping,
                            const ImportOptions& options, const ImportProgress& progress = {},
                            const QString& logPath = ImportLogPath());

}  // namespace yorukana
