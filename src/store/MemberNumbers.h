#pragma once
// A member is (MagIdx, UserIdx), and the store refuses a second row with the same pair.
// Stores and backups made before that may hold such pairs, left by two processes that
// added members at once: the later row of each gets a number of its own here, and what
// names it by number goes with it, so that no condition selects it again and no token
// of a message already sent stops working:
//   - MagHist: of the rows of one issue with the old number, the member takes the one of
//     its rank among the rows that shared the number (the issue recorded one row per
//     member it selected, in their order); when the issue has no row of that rank, nobody
//     can tell whose its row was, and the member gets a copy of it, so that "did not
//     receive" does not send the issue twice. A copy of a row a send had handed over and
//     not yet recorded is handed over too.
//   - Bounce: the rows whose address is the member's and not the one that kept the number.
//   - MemberRenumbering: the old and the new number, which the mailbox scan reads when an
//     unsubscribe token names the old number (the token's HMAC holds the address).
// Send claims name recipient rows by their position, not by member, and stay as they are.

#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;

namespace yorukana {

struct RenumberedMember {
    int magIdx = 0;
    int oldUserIdx = 0;
    int newUserIdx = 0;
    QString address;
};

// Renumbers as above, on db inside the caller's transaction; returns what it renumbered,
// in row order. Throws StoreError (NoMemberNumberText) when the numbers run out.
std::vector<RenumberedMember> RenumberDuplicateMembers(sqlite3* db);

// One line of the log for a renumbered member.
QString RenumberedLine(const RenumberedMember& member);

// DocumentsFolder() + "メンバー番号の振り直し.txt".
QString RenumberingLogPath();

// Adds the occasion ("ストアを版 6 から版 7 に更新したとき" …) with the time, then the lines,
// to the log; returns its path. Throws FileError.
QString AppendRenumberingLog(const QString& occasion, const QStringList& lines);

// AppendRenumberingLog, and what to tell the user: how many members were renumbered and
// where the log is, or why it could not be written (the renumbering stands either way:
// MemberRenumbering holds it).
QString RenumberingNotice(const QString& occasion, const QStringList& lines);

}  // namespace yorukana
