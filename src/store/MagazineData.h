#pragma once
// Everything the store keeps for one magazine, named in one place: the tables whose rows
// belong to a magazine by a column holding its number, and the CommonTBL kinds whose key2
// is a magazine's number. A magazine's deletion walks both in one transaction, so nothing
// of it is left for a later magazine to find; and a magazine number is never given out
// twice, because the number is named in List-Id, in every Message-ID and in every
// unsubscribe token of the mail already sent: the next number is above the highest ever
// given (kept as the CommonTBL kind kMagazineNumberRow) and above every number a row of
// these tables still holds (rows an older program left behind when it deleted a
// magazine).
//
// Data added for magazines later (a table, a per-magazine kind) is one more line in
// MagazineData.cpp; a test checks that every table with a MagIdx column is listed.

#include "platform/Error.h"

#include <QString>

#include <vector>

namespace yorukana {

struct MagazineTable {
    const char* table;
    const char* column;  // the column holding the magazine's number
    // Rows the law asks the publisher to keep after the mail they prove: they stay when
    // the magazine goes, as records of members who left (store/ConsentRecord.h).
    bool outlivesMagazine = false;
};

// The tables with rows per magazine, Magzine itself among them.
const std::vector<MagazineTable>& MagazineTables();

// The CommonTBL kinds whose key2 is a magazine's number.
const std::vector<int>& MagazineCommonKinds();

// A write for a magazine that is gone: another process deleted it meanwhile.
class MagazineGoneError : public StoreError {
public:
    explicit MagazineGoneError(int magIdx);
};

bool MagazineExists(int magIdx);

// Throws MagazineGoneError unless the Magzine row is there. Called inside the transaction
// of the write it guards, so that no deletion comes between the check and the write.
void RequireMagazineRow(int magIdx);

// The highest magazine number ever given or still named by a row; 0 for none.
int HighestMagazineNumber();

// Keeps the number as given, so that it is never given out again.
void RecordMagazineNumber(int magIdx);

// Deletes every row of the magazine from every table and kind above, but for those that
// outlive it, where each of its members gets the event of the magazine's deletion. The
// caller holds the transaction.
void DeleteMagazineRows(int magIdx);

}  // namespace yorukana
