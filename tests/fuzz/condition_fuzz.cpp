// Free send conditions as the publisher might type them, through the translation and the
// check against a small store: nothing crashes, a condition the check accepts never
// selects a paused member or another magazine's when the send page runs it, and the store
// is never changed.

#include "FuzzCheck.h"
#include "sending/ConditionText.h"
#include "store/Authorizer.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>

using namespace yorukana;

namespace {

const QStringList kNames = {u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"数字１"_qs,
                            u"数字2"_qs,   u"日付１"_qs,   u"日付２"_qs};

QTemporaryDir* folder = nullptr;
QString contentsBefore;

QString StoreContents()
{
    QString all;
    Query schema;
    schema.setText(u"select name, sql from sqlite_master order by name"_qs);
    QStringList tables;
    for (schema.open(); !schema.eof(); schema.next()) {
        all += schema.text(0) + u' ' + schema.text(1) + u'\n';
        if (schema.text(1).startsWith(u"CREATE TABLE"))
            tables << schema.text(0);
    }
    for (const QString& table : tables) {
        Query rows;
        rows.setText(u"select * from " + table);
        for (rows.open(); !rows.eof(); rows.next())
            for (int c = 0; c < rows.fieldCount(); ++c)
                all += rows.text(c) + u'|';
    }
    return all + QString::number(SelectInteger(u"pragma user_version"_qs));
}

// A condition that loops or builds huge values is stopped rather than waited for.
int StopLongWork(void* steps)
{
    return ++*static_cast<int*>(steps) > 2000 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    folder = new QTemporaryDir;
    const QString path = folder->filePath(u"fuzz.db"_qs);
    CreateStore(path);
    OpenStore(path);
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Sleep, Flg1, Flg2, Count1, UserDate1) values "
               u"(1, 1, '一', 'one@example.jp', 0, 1, 0, 5, '20040405'),"
               u"(1, 2, '二', 'two@example.jp', 0, 0, 1, 0, ''),"
               u"(1, 3, '休', 'paused@example.jp', 1, 1, 1, 9, '20040101'),"
               u"(2, 1, '他', 'other@example.jp', 0, 1, 1, 9, NULL)"_qs);
    ExecuteSql(u"insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL) "
               u"values (1, 1, '2004/04/05 09:00:00', 2, '無条件', 't', 'b', '')"_qs);
    ExecuteSql(u"insert into MagHist (MagIdx, MagCnt, MagUser) values (1, 1, 1), (1, 1, 3)"_qs);
    sqlite3_limit(StoreConnection(), SQLITE_LIMIT_LENGTH, 100000);
    contentsBefore = StoreContents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2000)
        return 0;
    const QString display = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString sql = ToSqlForm(display, kNames);
    (void)ToDisplayTerms(sql, kNames);

    sqlite3* db = StoreConnection();
    int steps = 0;
    sqlite3_progress_handler(db, 1000, StopLongWork, &steps);
    const int changesBefore = sqlite3_total_changes(db);
    const ConditionCheck check = CheckCondition(sql);
    fuzz::Expect(check.valid || !check.message.isEmpty(), "an invalid condition without a reason");
    if (check.valid && !sql.isEmpty()) {
        fuzz::Expect(ConditionStructureProblem(sql).isEmpty(), "the check accepted a clause that can break out");
        // The send page's condition 14 over the accepted clause.
        try {
            ReadOnlyScope readOnly;
            Query q;
            q.add(u"select U.Sleep, U.MagIdx from MagUser U"_qs);
            q.add(u" where (" + sql + u") and U.Sleep = 0 and U.MagIdx = 1");
            for (q.open(); !q.eof(); q.next())
                fuzz::Expect(q.integer(0) == 0 && q.integer(1) == 1, "a paused or foreign member selected");
        } catch (const StoreError&) {
            // Errors at run time (a function's refusal, the step limit) select nobody.
        }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    fuzz::Expect(sqlite3_total_changes(db) == changesBefore, "a row was changed");
    if (check.valid)
        fuzz::Expect(StoreContents() == contentsBefore, "the store changed");
    return 0;
}
