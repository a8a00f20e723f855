#pragma once
// Members out to a CSV file, and members removed by a list of addresses.

#include "members/Csv.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace yorukana {

// The eleven names, each in double quotes, as they are: "メンバー名", "メールアドレス",
// "url", the seven field names, "登録日".
QString ExportHeaderLine(const QStringList& fieldNames);

// One member's eleven column texts as the store gives them (NULL as empty text), in the
// order UserName, UserAdrs, url, Flg1..Flg3, Count1, Count2, UserDate1, UserDate2,
// AddDate: texts and dates in double quotes, flags and counters bare, nothing escaped.
QString ExportMemberLine(const QStringList& columns);

// The file could not be created or written; the text is the one to show: "ファイル PATH
// が開けません", then on a line of its own what the system said, when it said anything.
class ExportFileError : public FileError {
public:
    explicit ExportFileError(const QString& path, const QString& why = {});
};

struct ExportOutcome {
    int members = 0;
    bool utf8 = false;  // written as UTF-8 with a BOM
    QString character;  // then the first character that Shift_JIS has no form for
};

// Writes the heading and one line per member of the magazine, in the store's order, with
// CR LF: CP932 when every character has a form there (look-alike forms such as 〜 for ～
// included), else UTF-8 with a byte order mark, so no character becomes "?". The file is
// replaced only once all of it is written.
ExportOutcome ExportMembers(int magIdx, const QString& path);

// The notice for a file written as UTF-8, naming the character that made it so.
QString ExportUtf8Notice(const ExportOutcome& outcome);

// The status-bar line of a finished export: how many members went to which file, and the
// UTF-8 notice when the file is UTF-8.
QString ExportDoneLine(const ExportOutcome& outcome, const QString& path);

// The status-bar line of a finished removal by list.
QString RemovalDoneLine(int removed, const QString& path);

// Deletes every member of the magazine whose address equals this one (ASCII case
// ignored), each with the event of the consent record that names the list (listName, the
// file's name); returns how many.
int DeleteMembersWithAddress(int magIdx, const QString& address, const QString& listName = {});

// Progress as the import reports it: the file's line count once, then lines handled.
struct ListProgress {
    std::function<void(int lines)> total;
    std::function<void(int lines)> done;
};

// The address a line of an address list names: the whole line, or, in a list whose first
// line holds tabs and no comma (a sheet saved as tab-separated text), the line up to its
// first tab. Nothing is trimmed.
QStringView ListedAddress(QStringView line, QChar separator);

// DeleteMembersWithAddress for the address of every non-empty line of the file (read as
// ReadInputLines reads it). Throws InputFileError when the file cannot be read,
// InputEncodingError when its encoding must be chosen (nothing deleted). Returns the
// number of members deleted.
int RemoveMembersByList(const QString& path, int magIdx, const ListProgress& progress = {},
                        TextEncoding encoding = TextEncoding::Automatic);

}  // namespace yorukana
