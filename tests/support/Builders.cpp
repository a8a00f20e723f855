/*
 * Builds the stores and rows that tests start from and dumps a store's contents for comparison.
 * The fresh-store functions replace the file in the data folder, while the row builders and the
 * snapshot work on whichever store is open, so opening comes first.
 */
#include "support/Builders.h"

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Folders.h"
#include "store/Store.h"

#include <QFile>

#include <stdexcept>

namespace yorukana::test {

void MakeFreshDataStore()
{
    // Closed first, so no connection still holds the files removed next; a leftover SQLite "-wal"
    // could otherwise be taken for the new database's log.
    CloseStore();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(StoreFilePath() + QLatin1String(suffix));
    if (!EnsureFolder(DataFolder()))
        throw std::runtime_error("cannot make the data folder");
    CreateStore(StoreFilePath());
}

void OpenFreshDataStore()
{
    MakeFreshDataStore();
    OpenStore(StoreFilePath());
}

MagazineRecord TestMagazine(const QString& name, const QString& atena)
{
    MagazineRecord record;
    record.name = name;
    record.owner = u"発行者"_qs;
    record.address = u"owner@example.jp"_qs;
    record.atena = atena;
    record.fieldNames = DefaultFieldNames();
    return record;
}

int AddTestMagazine(const MagazineRecord& record)
{
    return InsertMagazine(record);
}

void AddBareMagazines(const QList<int>& numbers)
{
    Query q;
    // A number already present keeps its row, so {3, 3} inserts one magazine; the number is
    // therefore bound twice.
    q.setText(u"insert into Magzine (MagIdx, MagName) select ?, ? where not exists (select 1 from Magzine where MagIdx = ?)"_qs);
    for (const int magIdx : numbers) {
        q.bind(1, magIdx);
        q.bind(2, QString(u"マガジン" + QString::number(magIdx)));
        q.bind(3, magIdx);
        q.execute();
    }
}

void AddTestMembers(int magIdx, int n)
{
    // One transaction spares a commit per member.
    Transaction t;
    for (int i = 1; i <= n; ++i) {
        MemberValues v;
        v.name = u"会員" + QString::number(i);
        v.address = u"m" + QString::number(i) + u"@example.jp";
        InsertMember(magIdx, v, u"20240101"_qs);
    }
    t.commit();
}

std::map<QString, QList<QVariantList>> StoreSnapshot()
{
    std::map<QString, QList<QVariantList>> tables;
    for (const QString& table : StoreTables()) {
        Query q;
        // A fixed row order lets two snapshots be compared directly.
        q.setText(u"select * from " + table + u" order by rowid");
        for (q.open(); !q.eof(); q.next()) {
            QVariantList row;
            for (int c = 0; c < q.fieldCount(); ++c)
                row << q.value(c);
            // The key is made here, so an empty table has no entry.
            tables[table].push_back(row);
        }
    }
    return tables;
}

}  // namespace yorukana::test
