#include "store/Schema.h"

#include "platform/Error.h"
#include "store/ConsentRecord.h"
#include "store/MemberNumbers.h"
#include "store/Store.h"

#include <sqlite3.h>

namespace yorukana {
namespace {

// Text columns compare without regard to the case of ASCII letters, as duplicate checks of
// names and addresses expect.
const std::vector<TableDef> kFirstVersionTables = {
    {"Magzine",
     {{"MagIdx", "integer"}, {"MagName", "text"}, {"Owner", "text"}, {"Adrs", "text"}, {"Atena", "text"},
      {"Sign", "text"}, {"Flg1Name", "text"}, {"Flg2Name", "text"}, {"Flg3Name", "text"},
      {"Count1Name", "text"}, {"Count2Name", "text"}, {"UserDate1Name", "text"}, {"UserDate2Name", "text"},
      {"UseUserName", "integer"}}},
    {"CommonTBL",
     {{"key1", "integer"}, {"key2", "integer"}, {"int1", "integer"}, {"int2", "integer"}, {"int3", "integer"},
      {"str1", "text"}, {"str2", "text"}, {"str3", "text"}}},
    {"MagInfo",
     {{"MagIdx", "integer"}, {"MagCnt", "integer"}, {"AddDate", "text"}, {"SendCnt", "integer"},
      {"Condition", "text"}, {"Title", "text"}, {"Body", "text"}, {"UpdateSQL", "text"}}},
    {"MagHist", {{"MagIdx", "integer"}, {"MagCnt", "integer"}, {"MagUser", "integer"}, {"SendComplete", "integer"}}},
    {"MagUser",
     {{"MagIdx", "integer"}, {"UserIdx", "integer"}, {"UserName", "text"}, {"UserAdrs", "text"}, {"url", "text"},
      {"Sleep", "integer"}, {"Flg1", "integer"}, {"Flg2", "integer"}, {"Flg3", "integer"},
      {"Count1", "integer"}, {"Count2", "integer"}, {"UserDate1", "text"}, {"UserDate2", "text"},
      {"AddDate", "text"}}},
};

bool IsInteger(const ColumnDef& column)
{
    return QLatin1String(column.kind) == QLatin1String("integer");
}

// Columns whose value a row may leave out and that then read as 0, like the number
// fields of the original file format.
bool HasZeroDefault(const char* table, const char* column)
{
    const QString t = QString::fromLatin1(table), c = QString::fromLatin1(column);
    if (t == u"MagHist" && c == u"SendComplete")
        return true;
    if (t == u"Magzine" && c == u"UseUserName")
        return true;
    if (t == u"MagUser")
        return c == u"Sleep" || c.startsWith(u"Flg") || c.startsWith(u"Count");
    return false;
}

constexpr qint64 kInt32Min = -2147483648LL;
constexpr qint64 kInt32Max = 2147483647LL;

bool IsCounter(const char* table, const char* column)
{
    return QLatin1String(table) == QLatin1String("MagUser") && QLatin1String(column).startsWith(QLatin1String("Count"));
}

bool HasIntegerColumn(const TableDef& t)
{
    return std::any_of(t.columns.begin(), t.columns.end(), IsInteger);
}

QString CreateTableSql(const TableDef& t)
{
    QStringList columns;
    for (const ColumnDef& c : t.columns) {
        QString column = QString::fromLatin1(c.name) + u' ';
        column += IsInteger(c) ? u"INTEGER"_qs : u"TEXT COLLATE NOCASE"_qs;
        if (HasZeroDefault(t.name, c.name))
            column += u" DEFAULT 0";
        columns << column;
    }
    return u"CREATE TABLE " + QString::fromLatin1(t.name) + u" (" + columns.join(u", ") + u");\n";
}

// The integer columns hold 32-bit numbers in the stored data's format; a 64-bit number
// would be read back truncated, as another member's number or another count. Inserts and
// updates that leave the range, or put text into a number column, are refused. A counter
// that an update (Count1 = Count1 + 1) carries past the range stays at the limit instead
// (MagUserCounterLimit), so one member at the limit does not refuse the update of all the
// others.
// The trigger that refuses an insert or update of `t` leaving the range, over its integer
// columns but those in `unchecked`.
QString RangeTriggerSql(const TableDef& t, const char* event, const QStringList& unchecked = {})
{
    const QString table = QString::fromLatin1(t.name);
    QStringList columns;
    QStringList refused;
    for (const ColumnDef& c : t.columns) {
        if (!IsInteger(c) || unchecked.contains(QLatin1String(c.name)))
            continue;
        columns << QString::fromLatin1(c.name);
        const QString col = u"NEW." + QString::fromLatin1(c.name);
        QString bad = u"(typeof(" + col + u") NOT IN ('integer', 'null')";
        if (QLatin1String(event) == QLatin1String("INSERT") || !IsCounter(t.name, c.name))
            bad += u" OR " + col + u" NOT BETWEEN " + QString::number(kInt32Min) + u" AND "
                + QString::number(kInt32Max);
        refused << bad + u')';
    }
    // An update trigger that leaves a column out names the ones it checks, so an update of
    // only the others runs no trigger at all.
    const QString on = unchecked.isEmpty() ? QString::fromLatin1(event) : QString::fromLatin1(event) + u" OF " + columns.join(u", ");
    return u"CREATE TRIGGER " + table + u"Range" + QString::fromLatin1(event).toLower() + u" BEFORE " + on + u" ON "
        + table + u"\nWHEN " + refused.join(u" OR ") + u"\nBEGIN\n  SELECT RAISE(ABORT, '" + NumberRangeText(table)
        + u"');\nEND;\n";
}

const TableDef& FirstVersionTable(const char* name)
{
    return *std::find_if(kFirstVersionTables.begin(), kFirstVersionTables.end(),
                         [&](const TableDef& t) { return QLatin1String(t.name) == QLatin1String(name); });
}

QString RangeTriggersSql(const TableDef& t)
{
    if (!HasIntegerColumn(t))
        return {};
    return RangeTriggerSql(t, "INSERT") + RangeTriggerSql(t, "UPDATE");
}

// The tables of the given version.
std::vector<TableDef> TablesOf(int version, const std::vector<Migration>& migrations)
{
    std::vector<TableDef> tables;
    for (const Migration& m : migrations)
        if (m.version <= version)
            tables.insert(tables.end(), m.tables.begin(), m.tables.end());
    return tables;
}

// Triggers a store must have: without them numbering and the number range are not kept.
QStringList RequiredTriggers(const std::vector<TableDef>& tables)
{
    QStringList names{u"MagUserNumbering"_qs, u"MagUserCounterLimit"_qs};
    for (const TableDef& t : tables)
        if (HasIntegerColumn(t))
            for (const char* event : {"insert", "update"})
                names << QString::fromLatin1(t.name) + u"Range" + QString::fromLatin1(event);
    return names;
}

QString LastError(sqlite3* db)
{
    return StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

QStringList ColumnTexts(sqlite3* db, const QByteArray& sql, int column)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        throw StoreError(LastError(db));
    QStringList values;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw StoreError(LastError(db));
    return values;
}

}  // namespace

void MigrationStep::run(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    char* error = nullptr;
    if (sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message =
            StoreFailureText(sqlite3_extended_errcode(db_), QString::fromUtf8(error ? error : sqlite3_errmsg(db_)));
        sqlite3_free(error);
        throw StoreError(message);
    }
}

// ---- The versions of the store ----
//
// To add a version: append an entry with the next number; name the tables it adds (they
// are made here and in every new store alike), and put anything else (an index, rows
// moved) in its function. A settings-like value needs no entry at all: it is a new kind
// of CommonTBL row (store/CommonRows.h).
const std::vector<Migration>& StoreMigrations()
{
    static const std::vector<Migration> migrations = {
        {1, u"マガジン、メンバー、発行、配信先、共通設定の五つの表"_qs, kFirstVersionTables},
        // From here MagHist.SendComplete holds what became of each recipient (0 not tried,
        // 1 unknown, 2 accepted, 3 refused, 4 failed, 5 and 6 handed over; see
        // sending/RecipientOutcomes.h), and MagSendClaim the recipient rows a send has handed
        // over and not yet recorded: one row per run of consecutive MagHist rows, with the
        // states the send went to (a bit per state). Before, a send marked every row 1 when
        // it ended, so a row still 0 belongs to a send that never ended: killed, cut off or
        // never connected, nobody can say which. It becomes "handed over", which reads as
        // unknown and keeps the post-send changes pending, so that finishing such an issue
        // never sends anyone a second copy unless the publisher asks for it.
        {2, u"配信先ごとの送信結果と送信中の範囲"_qs,
         {{"MagSendClaim",
           {{"MagIdx", "integer"}, {"MagCnt", "integer"}, {"FirstRow", "integer"}, {"LastRow", "integer"},
            {"States", "integer"}}}},
         // No index on the claims: the table holds a few rows at most (the batches being
         // sent), and each batch writes it, so an index would cost a page per batch.
         [](MigrationStep& store) { store.run(u"UPDATE MagHist SET SendComplete = 5 WHERE ifnull(SendComplete, 0) = 0"_qs); }},
        // Addresses that are never mailed again without the publisher's word, per magazine
        // (members/Suppression.h). A paused member is "配信停止": when one is deleted its
        // address stays here, so an import of an old list cannot bring it back unnoticed
        // (a restore runs with triggers off and brings the table as it was).
        {3, u"配信停止アドレスの表"_qs,
         {{"Suppression", {{"MagIdx", "integer"}, {"Address", "text"}, {"AddDate", "text"}, {"Reason", "text"}}}},
         [](MigrationStep& store) {
             store.run(uR"(
CREATE INDEX SuppressionByAddress ON Suppression (MagIdx, Address);
CREATE TRIGGER MagUserPausedLeaves BEFORE DELETE ON MagUser
WHEN OLD.Sleep = 1 AND ifnull(OLD.UserAdrs, '') <> ''
  AND NOT EXISTS (SELECT 1 FROM Suppression WHERE MagIdx = OLD.MagIdx AND Address = OLD.UserAdrs)
BEGIN
  INSERT INTO Suppression (MagIdx, Address, AddDate, Reason)
    VALUES (OLD.MagIdx, OLD.UserAdrs, strftime('%Y%m%d', 'now', 'localtime'), ')" + PausedMemberReason() + uR"(');
END;
)"_qs);
         }},
        // When recipients were handed to the server, whatever the issue: the provider's caps
        // count across issues and runs (sending/SendPacing.h). One row per second that saw
        // a send; rows older than a day are dropped as sends go on.
        {4, u"送信した時刻と人数の表"_qs,
         {{"SendTimes", {{"SentAt", "integer"}, {"Recipients", "integer"}}}},
         [](MigrationStep& store) { store.run(u"CREATE INDEX SendTimesBySecond ON SendTimes (SentAt)"_qs); }},
        // MagHist.SendComplete leaves the update check: a send writes it batch after batch,
        // and the check ran once for every row written, half the cost of recording the
        // outcomes. The column holds only the send's own state codes, and every reader
        // takes any other value for "unknown" (sending/RecipientOutcomes.h); inserts, and
        // updates of the other columns, are checked as before.
        {5, u"送信結果の書き込みを軽く"_qs, {},
         [](MigrationStep& store) {
             store.run(u"DROP TRIGGER MagHistRangeupdate;\n"
                       + RangeTriggerSql(FirstVersionTable("MagHist"), "UPDATE", {u"SendComplete"_qs}));
         }},
        // What the mailbox scan found (sending/MailboxScan.h). Bounce: a member's hard
        // bounces and the send's 5xx refusals, one row per member and issue when the issue
        // is known (MagCnt > 0; a second bounce of it adds nothing), one per returned
        // message (Source = its UIDL) when it is not; Source "send" for a refusal. A
        // member's count is their rows with Cleared 0. Resuming a paused member or giving
        // them another address clears the rows (kept, so that the same issue is never
        // counted again), whichever way the member is changed; deleting the member deletes
        // them. ScannedMail: the UIDLs of the messages a scan applied, per mailbox
        // ("user@server:port"), so that a message left by a removal that never happened is
        // removed by the next scan and not counted again.
        {6, u"返送の記録と処理済みのメールの表"_qs,
         {{"Bounce",
           {{"MagIdx", "integer"}, {"UserIdx", "integer"}, {"MagCnt", "integer"}, {"Address", "text"},
            {"BounceDate", "text"}, {"Status", "text"}, {"Source", "text"}, {"Cleared", "integer"}}},
          {"ScannedMail", {{"Account", "text"}, {"Uid", "text"}, {"MagIdx", "integer"}, {"ScanDate", "text"}}}},
         [](MigrationStep& store) {
             store.run(uR"(
CREATE INDEX BounceByMember ON Bounce (MagIdx, UserIdx, MagCnt);
CREATE INDEX ScannedMailByUid ON ScannedMail (Account, Uid);
CREATE TRIGGER MagUserBouncesCleared AFTER UPDATE OF Sleep, UserAdrs ON MagUser
WHEN (ifnull(OLD.Sleep, 0) = 1 AND ifnull(NEW.Sleep, 0) = 0)
  OR lower(ifnull(OLD.UserAdrs, '')) <> lower(ifnull(NEW.UserAdrs, ''))
BEGIN
  UPDATE Bounce SET Cleared = 1 WHERE MagIdx = OLD.MagIdx AND UserIdx = OLD.UserIdx AND Cleared = 0;
END;
CREATE TRIGGER MagUserBouncesLeave AFTER DELETE ON MagUser
BEGIN
  DELETE FROM Bounce WHERE MagIdx = OLD.MagIdx AND UserIdx = OLD.UserIdx;
END;
)"_qs);
         }},
        // The DKIM keys of the From domains (sending/DkimKeys.h): one row per key, that is per
        // DNS record. KeySet is the selector the publisher named; an Ed25519 key comes with
        // an RSA key under a selector of its own, both rows carrying the same KeySet, State,
        // Created and Retired. State: 0 waiting for its DNS record, 1 signing (one set per
        // domain), 2 retired. PrivateKey is only ever the secret store's protected form.
        {7, u"DKIM の鍵の表"_qs,
         {{"DkimKey",
           {{"Domain", "text"}, {"Selector", "text"}, {"KeySet", "text"}, {"Algorithm", "text"}, {"PublicKey", "text"},
            {"PrivateKey", "text"}, {"State", "integer"}, {"Created", "text"}, {"Retired", "text"}}}},
         [](MigrationStep& store) { store.run(u"CREATE UNIQUE INDEX DkimKeyBySelector ON DkimKey (Domain, Selector)"_qs); }},
        // A member's number is the member's alone within a magazine: the index by number
        // becomes unique. Two processes adding members at once could give two rows one
        // number, and every change by that number then changed both; the later row of each
        // such pair gets a number of its own first (store/MemberNumbers.h), and
        // MemberRenumbering keeps the old and the new number, so that the unsubscribe
        // tokens of the mail already sent under the old one still name the member.
        {8, u"メンバー番号の重複をなくし、振り直した番号を記録"_qs,
         {{"MemberRenumbering",
           {{"MagIdx", "integer"}, {"OldUserIdx", "integer"}, {"NewUserIdx", "integer"}, {"RenumberDate", "text"}}}},
         [](MigrationStep& store) {
             for (const RenumberedMember& member : RenumberDuplicateMembers(store.connection()))
                 store.note(RenumberedLine(member));
             store.run(uR"(
DROP INDEX MagUserByNumber;
CREATE UNIQUE INDEX MagUserByNumber ON MagUser (MagIdx, UserIdx);
CREATE INDEX MemberRenumberingByOld ON MemberRenumbering (MagIdx, OldUserIdx);
)"_qs);
         }},
        // The messages of a mailbox that a scan could not take whole (a line longer than any
        // mail should hold), per mailbox as ScannedMail names it: listed as unreadable and
        // left in the mailbox, and never downloaded again while the server keeps them.
        {9, u"読めなかった返送メールの表"_qs,
         {{"UnreadableMail", {{"Account", "text"}, {"Uid", "text"}, {"Reason", "text"}, {"ScanDate", "text"}}}},
         [](MigrationStep& store) { store.run(u"CREATE INDEX UnreadableMailByUid ON UnreadableMail (Account, Uid)"_qs); }},
        // How each member came onto the list and left it (store/ConsentRecord.h): one row
        // per event. The members a store has when it gets the table came before anyone
        // wrote down how they agreed: each gets the event that says so, on the day they
        // were registered, so that every member has a record and none of them passes for
        // one who agreed in a known way.
        {10, u"同意の記録の表"_qs,
         {{"ConsentEvent",
           {{"MagIdx", "integer"}, {"UserIdx", "integer"}, {"Address", "text"}, {"EventDate", "text"},
            {"Event", "integer"}, {"Method", "text"}, {"Note", "text"}, {"Source", "text"},
            {"Confirmation", "text"}, {"Shown", "text"}}}},
         [](MigrationStep& store) {
             store.run(u"CREATE INDEX ConsentEventByMember ON ConsentEvent (MagIdx, UserIdx);\n"
                       u"INSERT INTO ConsentEvent (MagIdx, UserIdx, Address, EventDate, Event, Method, Note, Source,"
                       u" Confirmation, Shown)\n"
                       u"SELECT MagIdx, UserIdx, ifnull(UserAdrs, ''),\n"
                       u"  CASE WHEN AddDate GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'\n"
                       u"    THEN substr(AddDate, 1, 4) || '/' || substr(AddDate, 5, 2) || '/' || substr(AddDate, 7, 2)"
                       u" || ' 00:00:00'\n"
                       u"    ELSE strftime('%Y/%m/%d %H:%M:%S', 'now', 'localtime') END,\n"
                       u"  "_qs
                       + QString::number(int(ConsentEvent::Existing)) + u", '" + UnknownConsentMethod()
                       + u"', '', '', '', ''\nFROM MagUser WHERE UserIdx IS NOT NULL ORDER BY rowid");
         }},
        // The HTML part of an issue sent as text and HTML: one row per such issue, with
        // the name of the template it was made with and a copy of that template's text, so
        // that a resumed or reused issue is made as its first members got it, whatever the
        // template's file says by then. An issue without a row went as text alone.
        {11, u"HTML でも送った発行のテンプレート"_qs,
         {{"IssueHtml", {{"MagIdx", "integer"}, {"MagCnt", "integer"}, {"TemplateName", "text"}, {"Template", "text"}}}},
         [](MigrationStep& store) { store.run(u"CREATE UNIQUE INDEX IssueHtmlByIssue ON IssueHtml (MagIdx, MagCnt)"_qs); }},
        // The one list of sends that go at a time of their own (store/Schedules.h): issues
        // the publisher scheduled, recorded only when they go so that their condition is
        // evaluated then, and the rest of sends that a cap or the end of the sending hours
        // stopped. Times are UTC text ("2027-01-04T09:00:00Z"), which sorts as it reads and
        // outlives the 32-bit numbers. EntryKey names an entry across stores and backups,
        // so that a restore can tell an entry that went out meanwhile. A scheduled issue
        // sent as text and HTML keeps a copy of its template from when it was confirmed.
        {12, u"予約配信の一覧"_qs,
         {{"ScheduledSend",
           {{"Id", "integer"},         {"EntryKey", "text"},     {"MagIdx", "integer"},   {"Kind", "integer"},
            {"State", "integer"},      {"Cause", "integer"},     {"DueAt", "text"},       {"OrderAt", "text"},
            {"AddedAt", "text"},       {"ClaimedAt", "text"},    {"DoneAt", "text"},      {"Note", "text"},
            {"MagCnt", "integer"},     {"ResumeWith", "integer"}, {"Title", "text"},      {"Body", "text"},
            {"Updates", "integer"},    {"Individual", "integer"}, {"Condition", "integer"}, {"CondDate", "text"},
            {"CondDateKind", "integer"}, {"CondNumber", "integer"}, {"CondChoice", "integer"}, {"FreeSql", "text"},
            {"FreeDisplay", "text"}, {"Html", "integer"}, {"TemplateName", "text"}, {"Template", "text"}}}},
         [](MigrationStep& store) {
             store.run(u"CREATE UNIQUE INDEX ScheduledSendById ON ScheduledSend (Id);\n"
                       u"CREATE INDEX ScheduledSendByDue ON ScheduledSend (State, DueAt)"_qs);
         }},
    };
    return migrations;
}

int NewestStoreVersion()
{
    return StoreMigrations().back().version;
}

const std::vector<TableDef>& StoreSchema()
{
    static const std::vector<TableDef> tables = TablesOf(NewestStoreVersion(), StoreMigrations());
    return tables;
}

bool IsFirstVersionTable(const QString& table)
{
    return std::any_of(kFirstVersionTables.begin(), kFirstVersionTables.end(), [&](const TableDef& t) {
        return table.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0;
    });
}

QString FirstVersionSql()
{
    QString sql;
    for (const TableDef& t : kFirstVersionTables)
        sql += CreateTableSql(t);
    for (const TableDef& t : kFirstVersionTables)
        sql += RangeTriggersSql(t);
    sql += u"CREATE TRIGGER MagUserCounterLimit AFTER UPDATE OF Count1, Count2 ON MagUser\n"
           u"WHEN NEW.Count1 NOT BETWEEN -2147483648 AND 2147483647 OR NEW.Count2 NOT BETWEEN -2147483648 AND 2147483647\n"
           u"BEGIN\n"
           u"  UPDATE MagUser SET Count1 = max(-2147483648, min(2147483647, Count1)),\n"
           u"    Count2 = max(-2147483648, min(2147483647, Count2)) WHERE rowid = NEW.rowid;\n"
           u"END;\n"_qs;
    sql += uR"(
CREATE INDEX MagUserByNumber ON MagUser (MagIdx, UserIdx);
CREATE INDEX MagUserByAddress ON MagUser (MagIdx, UserAdrs);
CREATE INDEX MagHistByIssue ON MagHist (MagIdx, MagCnt);
CREATE INDEX MagHistByMember ON MagHist (MagIdx, MagUser);
CREATE INDEX MagInfoByDate ON MagInfo (MagIdx, AddDate);
CREATE INDEX MagInfoByNumber ON MagInfo (MagCnt);
CREATE INDEX CommonByKey ON CommonTBL (key1, key2);
-- A member inserted without a number gets one above every number the table has held,
-- over all magazines; the high-water mark survives deletes.
CREATE TABLE UserIdxHighWater (value INTEGER NOT NULL);
INSERT INTO UserIdxHighWater VALUES (0);
CREATE TRIGGER MagUserNumbering AFTER INSERT ON MagUser
BEGIN
  SELECT RAISE(ABORT, ')" + NoMemberNumberText() + uR"(')
    WHERE NEW.UserIdx IS NULL AND (SELECT value FROM UserIdxHighWater) >= 2147483647;
  UPDATE MagUser SET UserIdx = (SELECT value + 1 FROM UserIdxHighWater)
    WHERE rowid = NEW.rowid AND NEW.UserIdx IS NULL;
  UPDATE UserIdxHighWater SET value =
    max(value, (SELECT UserIdx FROM MagUser WHERE rowid = NEW.rowid));
END;
)"_qs;
    return sql;
}

QStringList ApplyMigrations(sqlite3* db, int from, const std::vector<Migration>& migrations)
{
    MigrationStep step(db);
    for (const Migration& m : migrations) {
        if (m.version <= std::max(from, 1))
            continue;
        for (const TableDef& t : m.tables)
            step.run(CreateTableSql(t) + RangeTriggersSql(t));
        if (m.apply)
            m.apply(step);
    }
    step.run(u"PRAGMA user_version = " + QString::number(migrations.back().version));
    return step.notes();
}

int StoreVersionOf(sqlite3* db)
{
    return ColumnTexts(db, "PRAGMA user_version", 0).value(0).toInt();
}

// A store is ours when every table has exactly our columns in our order (backups and
// the insert-from-select of an issue's recipients go by position) and the triggers that
// number members and keep numbers in range are there.
void ValidateSchema(sqlite3* db, int version, const std::vector<Migration>& migrations)
{
    const QString prefix = u"ヨルカナのストアではないか、不完全なストアです: "_qs;
    const std::vector<TableDef> tables = TablesOf(std::max(version, 1), migrations);
    for (const TableDef& t : tables) {
        const QStringList present = ColumnTexts(db, "PRAGMA table_info(" + QByteArray(t.name) + ")", 1);
        QStringList expected;
        for (const ColumnDef& c : t.columns)
            expected << QString::fromLatin1(c.name);
        if (present.isEmpty())
            throw StoreError(prefix + u"表 " + QString::fromLatin1(t.name) + u" がありません。");
        if (present.join(u',').compare(expected.join(u','), Qt::CaseInsensitive) != 0)
            throw StoreError(prefix + u"表 " + QString::fromLatin1(t.name) + u" の列が (" + present.join(u", ")
                             + u") で、(" + expected.join(u", ") + u") ではありません。");
    }
    const QStringList triggers = ColumnTexts(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", 0);
    for (const QString& name : RequiredTriggers(tables))
        if (!triggers.contains(name, Qt::CaseInsensitive))
            throw StoreError(prefix + u"トリガー " + name + u" がありません。");
}

QString PausedMemberReason()
{
    return u"配信停止中のメンバーを削除"_qs;
}

QString NewerStoreText(int version)
{
    return u"このストアは新しいヨルカナで作られたか更新されたため、開けません (ストアの版 "_qs
        + QString::number(version) + u"、このプログラムが扱えるのは版 " + QString::number(NewestStoreVersion())
        + u" まで)。ストアには何も変更していません。新しいヨルカナで開いてください。";
}

}  // namespace yorukana
