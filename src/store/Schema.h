#pragma once
// The store's schema and how it grows. A store carries its version in SQLite's
// user_version. Version 1 is the five tables as the first `yorukana-cli init` made them
// (a store made before versions were counted says 0 and holds exactly that). Each later
// version is one entry of StoreMigrations(): the tables it adds and the statements that
// bring a store of the version before it up to it. Opening an older store applies the
// missing entries in one transaction; `init` makes version 1 and applies them all, so a
// new store and a migrated one are the same.
//
// Settings-like values never change a table: they are new kinds of CommonTBL rows
// (store/CommonRows.h). List-like data (one row per address, per issue, per message)
// gets a table of its own. A migration never changes or drops a table an earlier version
// made: old backups name those tables' columns, and the check of a store goes by them.

#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;

namespace yorukana {

struct ColumnDef {
    const char* name;
    const char* kind;  // "integer" or "text"
};

struct TableDef {
    const char* name;
    std::vector<ColumnDef> columns;
};

// What a migration may do to the store it brings up to date, inside the transaction that
// opens it. Every failure throws StoreError and undoes the whole opening.
class MigrationStep {
public:
    explicit MigrationStep(sqlite3* db) : db_(db) {}
    // One or more statements, without parameters: indexes, rows moved or added.
    void run(const QString& sql);
    // The migration's connection, for work that reads rows back.
    sqlite3* connection() const { return db_; }
    // A line for the log of renumbered members (store/MemberNumbers.h), written once the
    // opening has committed.
    void note(const QString& line) { notes_ << line; }
    const QStringList& notes() const { return notes_; }

private:
    sqlite3* db_;
    QStringList notes_;
};

// One version of the store.
//
//   {3, u"配信停止アドレスの表"_qs,
//    {{"Suppression", {{"MagIdx", "integer"}, {"Address", "text"}, {"AddDate", "text"}, {"Reason", "text"}}}},
//    [](MigrationStep& store) { store.run(u"CREATE INDEX SuppressionByAddress ON Suppression (MagIdx, Address)"_qs); }},
struct Migration {
    int version;                    // the store's version once it has run
    QString what;                   // what the version adds, in a few words
    std::vector<TableDef> tables;   // tables it adds, made from these definitions
    void (*apply)(MigrationStep& store) = nullptr;  // anything else, after the tables
};

// Every version from 1 on, in order. Version 1's tables are made by the first store's own
// statements (triggers and indexes included); from version 2 on, `tables` are made with
// the number-range triggers every table has, then `apply` runs.
const std::vector<Migration>& StoreMigrations();

// The version this program makes and expects: the last entry's.
int NewestStoreVersion();

// Every table of the newest version, version 1's first, then each later version's in order.
const std::vector<TableDef>& StoreSchema();

// True for a table version 1 made. A backup that does not mention a later table was
// written before that table existed.
bool IsFirstVersionTable(const QString& table);

// The statements that make a version 1 store.
QString FirstVersionSql();

// Brings the store from version `from` (0 counts as 1) to the newest, by the entries of
// `migrations` after `from`, and records the version. The caller holds the transaction.
// Returns the lines the migrations noted for the log.
QStringList ApplyMigrations(sqlite3* db, int from, const std::vector<Migration>& migrations = StoreMigrations());

// The store's user_version.
int StoreVersionOf(sqlite3* db);

// Throws StoreError ("ヨルカナのストアではないか、不完全なストアです: …") unless every table
// of `version` has exactly its columns in their order and every trigger that numbers
// members and keeps numbers in range is there.
void ValidateSchema(sqlite3* db, int version, const std::vector<Migration>& migrations = StoreMigrations());

// The reason a suppressed address carries when it was a paused member's, deleted.
QString PausedMemberReason();

// The message for a store a newer program made: it is never opened or changed.
QString NewerStoreText(int version);

}  // namespace yorukana
