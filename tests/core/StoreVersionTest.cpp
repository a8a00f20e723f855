// The store's versions: a store and a backup made before versions were counted (by the
// first `init`, kept in tests/core/data) still open and restore; a store of a newer
// program is refused untouched; a later version's tables come with their checks; values
// kept as CommonTBL rows travel in backups.

#include "store/Backup.h"
#include "store/CommonRows.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace yorukana;

namespace {

const QString kVersion0Store = QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/store-version0.db");
const QString kVersion0Backup = QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/store-version0.bak");

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Text(const QString& sql)
{
    Query q;
    q.setText(sql);
    q.open();
    return q.eof() ? u"<no row>"_qs : q.text(0);
}

// The store's own definitions: tables, triggers and indexes, by name.
QStringList Definitions()
{
    QStringList all;
    Query q;
    q.setText(u"select type || ' ' || name || ': ' || coalesce(sql, '') from sqlite_master order by type, name"_qs);
    for (q.open(); !q.eof(); q.next())
        all << q.text(0);
    return all;
}

// The members as the fixture holds them.
const QString kMembers = u"1 山田 太郎 taro@example.jp 3 | 2 O'Brien 花子 hanako@example.jp 0"_qs;
const QString kMembersSql =
    u"select group_concat(UserIdx || ' ' || UserName || ' ' || UserAdrs || ' ' || Count1, ' | ') "
    u"from (select * from MagUser order by UserIdx)"_qs;

TEST(StoreVersion, AStoreOfTheFirstInitOpensAsTheNewest)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(u"fresh.db"_qs), old = dir.filePath(u"old.db"_qs);
    CreateStore(fresh);
    OpenStore(fresh);
    EXPECT_EQ(SelectInteger(u"pragma user_version"_qs), NewestStoreVersion()) << "init makes the newest version";
    const QStringList newest = Definitions();
    CloseStore();

    ASSERT_TRUE(QFile::copy(kVersion0Store, old));
    QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner);
    OpenStore(old);
    EXPECT_EQ(SelectInteger(u"pragma user_version"_qs), NewestStoreVersion());
    EXPECT_EQ(Definitions(), newest) << "a migrated store differs from a new one";
    EXPECT_EQ(Text(kMembersSql), kMembers);
    EXPECT_EQ(Text(u"select Title from MagInfo where MagCnt = 1"_qs), u"第1号");
    // Its recipients were never marked complete: a send that never ended, so nobody can say
    // who got it. They read as unknown, never as untried, so finishing the issue sends no
    // second copy unless the publisher includes them.
    EXPECT_EQ(Text(u"select group_concat(SendComplete, ',') from MagHist"_qs), u"5,5");
    // Its numbering goes on above every number held.
    ExecuteSql(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'new@example.jp')"_qs);
    EXPECT_EQ(Text(u"select UserIdx from MagUser where UserAdrs = 'new@example.jp'"_qs), u"3");
    CloseStore();
    OpenStore(old);  // once more, now as the newest
    CloseStore();
}

TEST(StoreVersion, ABackupOfTheFirstInitRestores)
{
    test::TempStore store;
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (9, 9, 'gone@example.jp')"_qs);
    EXPECT_EQ(RestoreBackup(kVersion0Backup).statements, 12);
    EXPECT_EQ(Text(kMembersSql), kMembers);
    EXPECT_EQ(Text(u"select MagName || ' ' || Count1Name from Magzine"_qs), u"週刊ヨルカナ 購入回数");
    EXPECT_EQ(Text(u"select count(*) from MagHist"_qs), u"2");
    EXPECT_EQ(Text(u"select str3 from CommonTBL where key1 = 1000"_qs), u"yorukana205.exe");
}

TEST(StoreVersion, AStoreOfANewerProgramIsRefusedUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"newer.db"_qs);
    CreateStore(path);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(NewestStoreVersion() + 1);
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE Later (a TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray before = Bytes(path);
    try {
        OpenStore(path);
        ADD_FAILURE() << "a newer store was opened";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.text(), NewerStoreText(NewestStoreVersion() + 1));
        EXPECT_TRUE(e.text().contains(u"新しいヨルカナ")) << qPrintable(e.text());
    }
    EXPECT_FALSE(StoreIsOpen());
    EXPECT_EQ(Bytes(path), before);
}

// A later version as later work adds one: a table made from its definition with the
// number-range checks every table has, and a function for the rest.
TEST(StoreVersion, ALaterVersionAddsItsTablesWithTheirChecks)
{
    test::TempStore store;
    std::vector<Migration> migrations = StoreMigrations();
    migrations.push_back({NewestStoreVersion() + 1, u"試験の表"_qs,
                          {{"TrialList", {{"MagIdx", "integer"}, {"Address", "text"}}}},
                          [](MigrationStep& step) {
                              step.run(u"CREATE INDEX TrialListByAddress ON TrialList (Address);"
                                       u"INSERT INTO TrialList VALUES (1, 'a@example.jp')"_qs);
                          }});
    const int later = migrations.back().version;
    sqlite3* db = StoreConnection();
    EXPECT_THROW(ValidateSchema(db, later, migrations), StoreError) << "a store without the table passed";

    ApplyMigrations(db, NewestStoreVersion(), migrations);
    EXPECT_EQ(StoreVersionOf(db), later);
    EXPECT_NO_THROW(ValidateSchema(db, later, migrations));
    EXPECT_EQ(Text(u"select Address from TrialList where address = 'A@EXAMPLE.JP'"_qs), u"a@example.jp")
        << "its text column compares without the ASCII case";
    EXPECT_THROW(ExecuteSql(u"insert into TrialList values (4294967296, 'b@example.jp')"_qs), StoreError)
        << "its number column took a number past 32 bits";

    ExecuteSql(u"drop trigger TrialListRangeinsert"_qs);
    EXPECT_THROW(ValidateSchema(db, later, migrations), StoreError) << "a missing check passed";
}

TEST(StoreVersion, CommonRowsKeepTheirValuesAndTravelInBackups)
{
    test::TempStore store;
    constexpr int kKind = 4242;
    EXPECT_FALSE(ReadCommonRow(kKind, 0));

    CommonRow first{0, {1, -2, 2147483647}, {u"設定"_qs, QString(), u""_qs}};
    CommonRow second{7, {}, {u"x"_qs, u"y"_qs, u"z"_qs}};
    WriteCommonRow(kKind, second);
    WriteCommonRow(kKind, first);
    EXPECT_EQ(ReadCommonRow(kKind, 0), first);
    EXPECT_TRUE(ReadCommonRow(kKind, 0)->texts[1].isNull()) << "NULL read back as empty text";
    EXPECT_FALSE(ReadCommonRow(kKind, 0)->texts[2].isNull()) << "empty text read back as NULL";

    first.texts[0] = u"変更"_qs;
    WriteCommonRow(kKind, first);
    EXPECT_EQ(ReadCommonRows(kKind), (QList<CommonRow>{first, second})) << "a write added a second row for key2 0";
    EXPECT_EQ(SelectInteger(u"select count(*) from CommonTBL where key1 = ?"_qs, kKind), 2);

    QTemporaryDir dir;
    const QString backup = dir.filePath(u"rows.bak"_qs);
    WriteBackup(backup);
    EXPECT_TRUE(DeleteCommonRow(kKind, 7));
    EXPECT_FALSE(DeleteCommonRow(kKind, 7));
    RestoreBackup(backup);
    EXPECT_EQ(ReadCommonRows(kKind), (QList<CommonRow>{first, second}));
}

// The store holds members' names and addresses: its files and its backups are the user's
// alone, whatever the umask and whatever mode a replaced backup had.
TEST(StoreFiles, TheStoreItsJournalAndBackupsAreTheUsersAlone)
{
    const mode_t umaskWas = ::umask(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Yorukana.db"_qs);
    CreateStore(path);
    OpenStore(path);
    ExecuteSql(u"insert into CommonTBL (key1) values (1)"_qs);
    const QString existing = dir.filePath(u"existing.bak"_qs);
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    ::chmod(QFile::encodeName(existing).constData(), 0644);
    WriteBackup(dir.filePath(u"new.bak"_qs));
    WriteBackup(existing);
    for (const QString& file : QStringList{path, path + u"-wal", path + u"-shm", dir.filePath(u"new.bak"_qs), existing}) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << qPrintable(file);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << qPrintable(file);
    }
    CloseStore();
    ::umask(umaskWas);
}

}  // namespace
