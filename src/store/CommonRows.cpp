/*
 * Keeps small records in CommonTBL, each found by key1 and key2 and carrying three integers and
 * three texts. Reads run through one select whose column order the row builder depends on, and
 * writes share one set of named parameters. Adding a row tests for an existing one within the
 * insert statement itself, so no separate look-up can go stale in between.
 */
#include "store/CommonRows.h"

#include "store/Store.h"

namespace yorukana {
namespace {

// Columns are taken by position: 0 is key2, 1 to 3 the integers, 4 to 6 the texts, so i = 2 reads
// int3 from column 3 and str3 from column 6. Changing the select list in Select means changing
// these offsets.
CommonRow RowOf(const Query& q)
{
    CommonRow row;
    row.key2 = int(q.integer(0));
    for (int i = 0; i < 3; ++i) {
        row.numbers[size_t(i)] = q.integer(1 + i);
        if (!q.isNull(4 + i))
            row.texts[size_t(i)] = q.text(4 + i);
    }
    return row;
}

QList<CommonRow> Select(int key1, std::optional<int> key2)
{
    Query q;
    q.add(u"select key2, int1, int2, int3, str1, str2, str3 from CommonTBL where key1 = ?"_qs);
    if (key2)
        q.add(u"and key2 = ?"_qs);
    // Should several rows share a key2, rowid settles their order, and ReadCommonRow returns the
    // one with the lowest rowid.
    q.add(u"order by key2, rowid"_qs);
    q.bindInteger(1, key1);
    if (key2)
        q.bindInteger(2, *key2);
    QList<CommonRow> rows;
    for (q.open(); !q.eof(); q.next())
        rows.append(RowOf(q));
    return rows;
}

void BindValues(Query& q, const CommonRow& row)
{
    for (int i = 0; i < 3; ++i) {
        q.bind(u":int"_qs + QString::number(i + 1), row.numbers[size_t(i)]);
        const QString& text = row.texts[size_t(i)];
        // A null QString is stored as NULL, while an empty but non-null one is bound as text.
        if (text.isNull())
            q.bindNull(u":str"_qs + QString::number(i + 1));
        else
            q.bind(u":str"_qs + QString::number(i + 1), text);
    }
}

}  // namespace

std::optional<CommonRow> ReadCommonRow(int key1, int key2)
{
    const QList<CommonRow> rows = Select(key1, key2);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<CommonRow> ReadCommonRows(int key1)
{
    return Select(key1, std::nullopt);
}

void WriteCommonRow(int key1, const CommonRow& row)
{
    Query update;
    update.add(u"update CommonTBL set int1 = :int1, int2 = :int2, int3 = :int3, str1 = :str1, str2 = :str2,"_qs);
    update.add(u"str3 = :str3 where key1 = :key1 and key2 = :key2"_qs);
    update.bind(u":key1"_qs, key1);
    update.bind(u":key2"_qs, row.key2);
    BindValues(update, row);
    if (update.execute() > 0)
        return;
    // One statement that adds the row only while it is missing: another connection may
    // have added it since the update found none.
    Query insert;
    insert.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
    insert.add(u"select :key1, :key2, :int1, :int2, :int3, :str1, :str2, :str3"_qs);
    insert.add(u"where not exists (select 1 from CommonTBL where key1 = :key1 and key2 = :key2)"_qs);
    insert.bind(u":key1"_qs, key1);
    insert.bind(u":key2"_qs, row.key2);
    BindValues(insert, row);
    if (insert.execute() == 0) {
        // Added by another connection meanwhile: this value is the later one.
        update.execute();
    }
}

// Unlike WriteCommonRow, this leaves the values of an existing row alone.
CommonRow ReadOrAddCommonRow(int key1, const CommonRow& fresh)
{
    Query insert;
    insert.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
    insert.add(u"select :key1, :key2, :int1, :int2, :int3, :str1, :str2, :str3"_qs);
    insert.add(u"where not exists (select 1 from CommonTBL where key1 = :key1 and key2 = :key2)"_qs);
    insert.bind(u":key1"_qs, key1);
    insert.bind(u":key2"_qs, fresh.key2);
    BindValues(insert, fresh);
    insert.execute();
    // Reading back yields the stored row, whoever added it; fresh is returned if the row has
    // vanished since the insert.
    return ReadCommonRow(key1, fresh.key2).value_or(fresh);
}

bool DeleteCommonRow(int key1, int key2)
{
    Query q;
    q.setText(u"delete from CommonTBL where key1 = ? and key2 = ?"_qs);
    q.bindInteger(1, key1);
    q.bindInteger(2, key2);
    // False means that no row had these keys.
    return q.execute() > 0;
}

}  // namespace yorukana
