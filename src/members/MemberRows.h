#pragma once
// The one reader of member rows. The member list, the member dialog and the command line
// all read MagUser through here, so the thirteen columns and what they mean are written
// once; after a change the changed rows are read again through the same reader, so a list
// holds exactly what the store holds.

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace yorukana {

// What the member dialog edits: every column but the numbers and AddDate.
struct MemberValues {
    QString name;                     // UserName, may be empty
    QString address;                  // UserAdrs
    QString url;                      // url, may be empty
    bool paused = false;              // Sleep
    std::array<bool, 3> flags{};      // Flg1..Flg3
    std::array<qint64, 2> counters{}; // Count1, Count2 (the dialog takes 0..2147483647)
    std::array<QString, 2> dates;     // UserDate1, UserDate2 as "yyyymmdd"; empty for none
};

// One member as stored.
struct MemberRow {
    int userIdx = 0;
    MemberValues values;
    QString addDate;  // AddDate "yyyymmdd", empty for none
};

// Every member of the magazine in the store's order; none for a number without members
// (-1 included). NULL texts read as empty, NULL numbers as 0.
std::vector<MemberRow> ReadMembers(int magIdx);

// The listed members of the magazine that exist, in the store's order, each once however
// often the list names it.
std::vector<MemberRow> ReadMembers(int magIdx, const QList<int>& userIdxs);

std::optional<MemberRow> ReadMember(int magIdx, int userIdx);

// A set of member numbers as one statement parameter: a JSON array for json_each.
QString MemberSelectionJson(const QList<int>& userIdxs);

}  // namespace yorukana
