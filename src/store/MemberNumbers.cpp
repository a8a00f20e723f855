/*
 * Gives members that share a (MagIdx, UserIdx) pair distinct numbers and words the report of it.
 * The work is two SQL scripts around one read: the first plans the new numbers in a temp table,
 * the read copies the plan out and checks its range, and the second applies it to members,
 * history, bounces and the old-to-new table. A script that fails stops partway and throws, so
 * undoing the statements already run is left to the caller's transaction. The log and notice
 * functions work on finished text lines, apart from the database.
 */
#include "store/MemberNumbers.h"

#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/LogFile.h"
#include "platform/PlainText.h"
#include "store/Store.h"

#include <QDateTime>

#include <sqlite3.h>

namespace yorukana {
namespace {

void Run(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    char* error = nullptr;
    // On failure the error pointer may still be null, hence the fallback to sqlite3_errmsg. The
    // message is copied before sqlite3_free releases the buffer.
    if (sqlite3_exec(db, utf8.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message =
            StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(error ? error : sqlite3_errmsg(db)));
        sqlite3_free(error);
        throw StoreError(message);
    }
}

std::vector<RenumberedMember> ReadRenumbered(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT MagIdx, OldIdx, NewIdx, Address FROM temp.Renumbered ORDER BY Row", -1, &st,
                           nullptr)
        != SQLITE_OK)
        throw StoreError(StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))));
    std::vector<RenumberedMember> members;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        RenumberedMember m;
        m.magIdx = sqlite3_column_int(st, 0);
        m.oldUserIdx = sqlite3_column_int(st, 1);
        // Read as 64 bits so that a number above 2147483647, the largest int, is caught below and
        // not cut down to a wrong one.
        const qint64 newUserIdx = sqlite3_column_int64(st, 2);
        if (newUserIdx > 2147483647LL) {
            sqlite3_finalize(st);
            throw StoreError(NoMemberNumberText());
        }
        m.newUserIdx = int(newUserIdx);
        m.address = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        members.push_back(m);
    }
    sqlite3_finalize(st);
    // The loop ends on an error as well as at the last row; without this check a partial list
    // would pass for the whole plan.
    if (rc != SQLITE_DONE)
        throw StoreError(StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))));
    return members;
}

// Temp tables last as long as the connection, and a leftover one would make CREATE TEMP TABLE
// fail. IF EXISTS lets the same text serve before the work, after it and when there was none.
const QString kDropTemporary = u"DROP TABLE IF EXISTS temp.Renumbered; DROP TABLE IF EXISTS temp.RenumberedHist;"_qs;

}  // namespace

// The row with the lowest rowid has rank 0 and keeps the number; the others are planned in rowid
// order. If three rows of a magazine hold 5, the highest UserIdx is 40 and the high-water value is
// 42, ranks 1 and 2 get 43 and 44. The count runs over all magazines together, so a new number is
// not repeated in another one. Rows with a NULL UserIdx are left out.
std::vector<RenumberedMember> RenumberDuplicateMembers(sqlite3* db)
{
    // Each row after the first of a pair is numbered above every number held or ever given.
    Run(db, kDropTemporary + uR"(
CREATE TEMP TABLE Renumbered (Row INTEGER PRIMARY KEY, MagIdx INTEGER, OldIdx INTEGER, Rank INTEGER,
                              Address TEXT COLLATE NOCASE, NewIdx INTEGER);
INSERT INTO temp.Renumbered (Row, MagIdx, OldIdx, Rank, Address, NewIdx)
  SELECT Row, MagIdx, UserIdx, Rank, UserAdrs,
         max(ifnull((SELECT max(UserIdx) FROM main.MagUser), 0), ifnull((SELECT value FROM main.UserIdxHighWater), 0))
           + row_number() OVER (ORDER BY Row)
  FROM (SELECT rowid AS Row, MagIdx, UserIdx, UserAdrs,
               row_number() OVER (PARTITION BY MagIdx, UserIdx ORDER BY rowid) - 1 AS Rank
        FROM main.MagUser WHERE UserIdx IS NOT NULL)
  WHERE Rank > 0;
CREATE INDEX temp.RenumberedByOld ON Renumbered (MagIdx, OldIdx, Rank);
)"_qs);
    // So far only temp tables were written, so numbers running out throws here before any main
    // table changes.
    std::vector<RenumberedMember> members = ReadRenumbered(db);
    if (members.empty()) {
        // The second script must not run on an empty plan: max(NewIdx) would be NULL, SQLite's
        // two-argument max() then gives NULL, and the high-water value would be lost.
        Run(db, kDropTemporary);
        return members;
    }
    // MagUser goes first, so that the Bounce step finds only the keeper under the old number.
    // RenumberedHist ranks the history rows before copies are added, which keeps copies out of the
    // matching. With 5 split into 5, 43 and 44, an issue with two rows for 5 leaves the first,
    // gives the second to 43 and adds a copy of the first for 44. A copied SendComplete changes
    // only if a claim covers the source row: NULL, 0 and 5 become 5, anything else 6. Bounces stay
    // put when the keeper has the same address; otherwise the lowest matching rank takes them.
    Run(db, uR"(
UPDATE main.MagUser SET UserIdx = (SELECT NewIdx FROM temp.Renumbered WHERE Row = MagUser.rowid)
  WHERE rowid IN (SELECT Row FROM temp.Renumbered);
UPDATE main.UserIdxHighWater SET value = max(value, (SELECT max(NewIdx) FROM temp.Renumbered));

CREATE TEMP TABLE RenumberedHist AS
  SELECT H.rowid AS Row, H.MagIdx AS MagIdx, H.MagCnt AS MagCnt, H.MagUser AS MagUser,
         row_number() OVER (PARTITION BY H.MagIdx, H.MagCnt, H.MagUser ORDER BY H.rowid) - 1 AS Rank
  FROM main.MagHist H
  WHERE EXISTS (SELECT 1 FROM temp.Renumbered R WHERE R.MagIdx = H.MagIdx AND R.OldIdx = H.MagUser);
CREATE INDEX temp.RenumberedHistByIssue ON RenumberedHist (MagIdx, MagCnt, MagUser, Rank);

INSERT INTO main.MagHist (MagIdx, MagCnt, MagUser, SendComplete)
  SELECT H.MagIdx, H.MagCnt, R.NewIdx,
         CASE WHEN EXISTS (SELECT 1 FROM main.MagSendClaim C WHERE C.MagIdx = H.MagIdx AND C.MagCnt = H.MagCnt
                                                             AND H.rowid BETWEEN C.FirstRow AND C.LastRow)
              THEN CASE WHEN ifnull(H.SendComplete, 0) IN (0, 5) THEN 5 ELSE 6 END
              ELSE H.SendComplete END
  FROM temp.RenumberedHist F
  JOIN main.MagHist H ON H.rowid = F.Row
  JOIN temp.Renumbered R ON R.MagIdx = F.MagIdx AND R.OldIdx = F.MagUser
  WHERE F.Rank = 0
    AND NOT EXISTS (SELECT 1 FROM temp.RenumberedHist G
                    WHERE G.MagIdx = F.MagIdx AND G.MagCnt = F.MagCnt AND G.MagUser = F.MagUser AND G.Rank = R.Rank)
  ORDER BY H.rowid, R.Row;

UPDATE main.MagHist SET MagUser =
    (SELECT R.NewIdx FROM temp.RenumberedHist G
     JOIN temp.Renumbered R ON R.MagIdx = G.MagIdx AND R.OldIdx = G.MagUser AND R.Rank = G.Rank
     WHERE G.Row = MagHist.rowid)
  WHERE rowid IN (SELECT G.Row FROM temp.RenumberedHist G
                  JOIN temp.Renumbered R ON R.MagIdx = G.MagIdx AND R.OldIdx = G.MagUser AND R.Rank = G.Rank);

UPDATE main.Bounce SET UserIdx =
    (SELECT R.NewIdx FROM temp.Renumbered R
     WHERE R.MagIdx = Bounce.MagIdx AND R.OldIdx = Bounce.UserIdx AND R.Address = Bounce.Address ORDER BY R.Rank LIMIT 1)
  WHERE EXISTS (SELECT 1 FROM temp.Renumbered R
                WHERE R.MagIdx = Bounce.MagIdx AND R.OldIdx = Bounce.UserIdx AND R.Address = Bounce.Address)
    AND NOT EXISTS (SELECT 1 FROM main.MagUser K
                    WHERE K.MagIdx = Bounce.MagIdx AND K.UserIdx = Bounce.UserIdx AND K.UserAdrs = Bounce.Address);

INSERT INTO main.MemberRenumbering (MagIdx, OldUserIdx, NewUserIdx, RenumberDate)
  SELECT MagIdx, OldIdx, NewIdx, strftime('%Y%m%d', 'now', 'localtime') FROM temp.Renumbered ORDER BY Row;
)"_qs + kDropTemporary);
    return members;
}

QString RenumberedLine(const RenumberedMember& m)
{
    return u"マガジン "_qs + QString::number(m.magIdx) + u": メンバー番号 " + QString::number(m.oldUserIdx)
        + u" を重ねて持っていた " + ShowControlCharacters(m.address) + u" を、メンバー " + QString::number(m.newUserIdx)
        + u" にしました。";
}

QString RenumberingLogPath()
{
    return DocumentsFolder() + u"メンバー番号の振り直し.txt";
}

QString AppendRenumberingLog(const QString& occasion, const QStringList& lines)
{
    const QString path = RenumberingLogPath();
    EnsureFolder(DocumentsFolder());
    // The count is the number of lines, so callers pass exactly one line per renumbered member.
    const QString head = QDateTime::currentDateTime().toString(u"yyyy/MM/dd HH:mm:ss"_qs) + u"  " + occasion
        + u": 同じ番号のメンバーが " + QString::number(lines.size())
        + u" 人いたため、後から登録された方に新しい番号を付けました。履歴、返送の記録、配信停止のトークンは新しい番号についていきます。\n";
    AppendLogFile(path, QString(head + lines.join(u'\n') + u"\n\n"));
    return path;
}

QString RenumberingNotice(const QString& occasion, const QStringList& lines)
{
    const QString what = u"同じ番号のメンバーが "_qs + QString::number(lines.size())
        + u" 人いたため、新しい番号を付けました。";
    // If the log fails with a FileError, the notice carries the lines themselves, so the user
    // still learns which members changed. Other exceptions pass through.
    try {
        return what + u"ログ: " + AppendRenumberingLog(occasion, lines);
    } catch (const FileError& e) {
        return what + u"ログを書けませんでした: " + e.text() + u'\n' + lines.join(u'\n');
    }
}

}  // namespace yorukana
