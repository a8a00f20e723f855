#include "update/UpdateRows.h"

#include "store/Store.h"

namespace yorukana {

bool MarkAppliedUpdates(const QString& versionText)
{
    try {
        Transaction t;
        Query q;
        // Text columns compare without case by default; versions compare byte by byte.
        q.add(u"update CommonTBL set int1 = 1"_qs);
        q.add(u"where key1 = :key and str1 <= :version collate binary"_qs);
        q.bind(u":key"_qs, kUpdateRowKey);
        q.bind(u":version"_qs, versionText);
        q.execute();
        t.commit();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

int PendingUpdateCount()
{
    return int(SelectInteger(u"select count(*) from CommonTBL where key1 = 1000 and int1 = 0"_qs));
}

}  // namespace yorukana
