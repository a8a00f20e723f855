/*
 * Keeps a magazine's number and its rows in step: one static list of tables and one of CommonTBL
 * kinds drive both the search for the highest number and the deletion, so an entry added to a list
 * reaches both. The stored mark is only raised here and covers numbers whose rows are all gone.
 * Nothing here opens a transaction, so callers supply the one that joins a check or a deletion
 * with their other writes.
 */
#include "store/MagazineData.h"

#include "store/CommonRows.h"
#include "store/ConsentRecord.h"
#include "store/Store.h"

namespace yorukana {

const std::vector<MagazineTable>& MagazineTables()
{
    // Magzine last: its row is what every write for the magazine checks.
    static const std::vector<MagazineTable> tables = {
        {"MagUser", "MagIdx"},     {"MagInfo", "MagIdx"},          {"MagHist", "MagIdx"},
        {"MagSendClaim", "MagIdx"}, {"Suppression", "MagIdx"},     {"Bounce", "MagIdx"},
        {"ScannedMail", "MagIdx"},  {"MemberRenumbering", "MagIdx"}, {"ConsentEvent", "MagIdx", true},
        {"IssueHtml", "MagIdx"},  {"ScheduledSend", "MagIdx"},
        {"Magzine", "MagIdx"},
    };
    return tables;
}

const std::vector<int>& MagazineCommonKinds()
{
    static const std::vector<int> kinds = {kUnsubscribeUrlRow, kMagazineUtf8Row, kMagazineHtmlRow};
    return kinds;
}

MagazineGoneError::MagazineGoneError(int magIdx)
    : StoreError(u"マガジン (番号 "_qs + QString::number(magIdx)
                 + u") はほかの画面かコマンドで削除されたため、書き込みませんでした。")
{
}

bool MagazineExists(int magIdx)
{
    return SelectInteger(u"select count(*) from Magzine where MagIdx = ?"_qs, magIdx) > 0;
}

void RequireMagazineRow(int magIdx)
{
    if (!MagazineExists(magIdx))
        throw MagazineGoneError(magIdx);
}

int HighestMagazineNumber()
{
    // The result is the largest of three sources: with a mark of 7, a leftover MagHist row of 9
    // and a kind's key2 of 4, it is 9.
    qint64 highest = 0;
    if (const std::optional<CommonRow> mark = ReadCommonRow(kMagazineNumberRow, 0))
        highest = mark->numbers[0];
    for (const MagazineTable& t : MagazineTables())
        highest = std::max(highest, SelectInteger(u"select max("_qs + QLatin1String(t.column) + u") from "
                                                  + QLatin1String(t.table)));
    for (const int kind : MagazineCommonKinds())
        highest = std::max(highest, SelectInteger(u"select max(key2) from CommonTBL where key1 = ?"_qs, kind));
    return int(highest);
}

void RecordMagazineNumber(int magIdx)
{
    const std::optional<CommonRow> mark = ReadCommonRow(kMagazineNumberRow, 0);
    // A lower or equal number leaves the mark alone: with 7 stored, 5 returns here and 8 goes on
    // to replace it.
    if (mark && mark->numbers[0] >= magIdx)
        return;
    CommonRow row;
    row.numbers[0] = magIdx;
    WriteCommonRow(kMagazineNumberRow, row);
}

void DeleteMagazineRows(int magIdx)
{
    // Has to come before the loop: the events are selected from MagUser, the first table the loop
    // empties. They survive it because ConsentEvent is marked as outliving the magazine.
    RecordConsentEventsWhere(magIdx, ConsentEvent::MagazineDeleted, {}, u"1 = 1"_qs);
    for (const MagazineTable& t : MagazineTables()) {
        if (t.outlivesMagazine)
            continue;
        Query q;
        q.setText(u"delete from "_qs + QLatin1String(t.table) + u" where " + QLatin1String(t.column) + u" = ?");
        q.bind(1, magIdx);
        q.execute();
    }
    for (const int kind : MagazineCommonKinds())
        DeleteCommonRow(kind, magIdx);
}

}  // namespace yorukana
