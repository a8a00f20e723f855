#pragma once
// The store: one SQLite file with the tables Magzine, MagUser, MagInfo, MagHist and
// CommonTBL, and those later versions add (store/Schema.h). Every thread talks to it
// through a connection of its own (opened on first use, WAL, long busy timeout), so
// statements and transactions of different threads never mix. Failures are StoreError
// exceptions carrying SQLite's text.

#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace yorukana {

// Creates a store file of the newest version (store/Schema.h) with the empty tables,
// readable by the user alone (its WAL and shared-memory files take the same mode).
// Refuses (StoreError) when the file exists; a failure leaves no file behind.
void CreateStore(const QString& path);

// Makes path the store of this process and opens this thread's connection to it. An older
// store is brought up to the newest version first, in one transaction. Throws StoreError
// when the file is missing, unreadable, not SQLite, lacks a table or a check, or was made
// by a newer program (that one is left exactly as it is).
void OpenStore(const QString& path);

// What the last OpenStore has to tell about bringing the store up to date (members it had
// to renumber, and the log that lists them: store/MemberNumbers.h), or empty text.
QString OpeningNotice();

// How long this thread's statements wait for another writer before they fail. Workers
// and the command line wait long (the default, 5 minutes); the window's thread sets a
// short time so that it never freezes behind a long send or restore.
void SetThreadBusyTimeout(int milliseconds);

// Closes this thread's connection and forgets the store.
void CloseStore();

// Closes only this thread's connection, as a worker does before its thread ends; the
// store stays open for the other threads.
void CloseThreadConnection();

bool StoreIsOpen();
QString StorePath();

// This thread's connection to the open store (opened on first use).
sqlite3* StoreConnection();

// A statement built line by line, with bound parameters, then opened (select) or
// executed (anything else). Fields are read by name or by position.
//
//   Query q;
//   q.add("select UserIdx, UserName from MagUser");
//   q.add("where MagIdx = :mag");
//   q.bind(":mag", magIdx);
//   for (q.open(); !q.eof(); q.next()) use(q.integer(0), q.text("UserName"));
//
// Double-quoted literals in the text are strings (rewritten to single quotes before
// the statement is prepared). The same text run again reuses its prepared statement.
class Query {
public:
    Query();
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void clear();                          // empties the text and the parameters
    Query& add(const QString& line);       // one more line of text
    void setText(const QString& text);     // the whole text at once
    QString text() const;

    // Parameters: by name (":name") or by 1-based position ("?"). A value is taken as it
    // will be bound (integer, UTF-8 text or NULL) into storage the parameter keeps, so a
    // statement run row after row binds without allocating.
    void bind(const QString& name, const QVariant& value);
    void bind(int position, const QVariant& value);
    void bindNull(const QString& name);
    void bindText(int position, QStringView text);
    void bindInteger(int position, qint64 value);
    void bindNull(int position);
    void clearBindings();

    // Select: opens the result and moves to the first row.
    void open();
    bool eof() const { return eof_; }
    void next();
    void close();
    bool isOpen() const { return open_; }

    // Anything else: runs to the end; returns the number of rows changed.
    int execute();

    int fieldCount() const;
    QString fieldName(int column) const;
    int fieldIndex(const QString& name) const;  // -1 when absent; ASCII case ignored
    bool isNull(int column) const;
    bool isNull(const QString& name) const { return isNull(requireField(name)); }
    QString text(int column) const;             // NULL gives empty text
    void appendText(int column, QString& out) const;  // the same, appended (NULL: nothing)
    QString text(const QString& name) const { return text(requireField(name)); }
    qint64 integer(int column) const;           // NULL gives 0
    qint64 integer(const QString& name) const { return integer(requireField(name)); }
    QVariant value(int column) const;           // NULL gives a null QVariant
    QVariant value(const QString& name) const { return value(requireField(name)); }
    bool isIntegerColumn(int column) const;     // declared kind of the column

private:
    int requireField(const QString& name) const;
    struct Parameter {
        QByteArray name;  // UTF-8; empty for a positional parameter
        int position = 0;
        enum class Kind : quint8 { Unset, Null, Integer, Text } kind = Kind::Unset;
        qint64 integer = 0;
        // The statement reads bound text in place until it is bound again, so a new text
        // goes into the buffer it does not hold.
        QByteArray text[2];
        quint8 latest = 0;
        quint8 held = 1;
    };

    Parameter& parameter(int position);
    Parameter& parameter(const QString& name);
    static void setValue(Parameter& p, const QVariant& value);
    static void setText(Parameter& p, QStringView text);
    void prepare();
    void bindAll();
    void step();

    QStringList lines_;
    bool textChanged_ = true;  // since the statement was prepared
    std::vector<Parameter> parameters_;
    sqlite3_stmt* statement_ = nullptr;
    QString preparedText_;
    sqlite3* preparedOn_ = nullptr;
    bool open_ = false;
    bool eof_ = true;
};

class Connection;

// A transaction on this thread's connection: rolled back unless committed. It keeps the
// connection it began on: when the store is closed or reopened meanwhile, statements
// refuse to run elsewhere, commit() rolls back and throws, and the destructor still
// rolls back on the right connection. Begun inside another transaction of the same
// thread, it is a savepoint of that one: its commit keeps its work for the outer one to
// commit, its rollback undoes its own work only. The destructor never throws.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    void rollback() noexcept;

    std::shared_ptr<Connection> connection_;
    QByteArray savepoint_;  // empty for a transaction of its own
    bool done_ = false;
};

// While it lives, every commit on this thread's connection is on the disk before it returns,
// not only by the next checkpoint: for the commits a power cut must never roll back, such
// as a send's claim on the rows whose messages are about to leave. Made and destroyed
// outside a transaction; the destructor never throws.
class DurableCommits {
public:
    DurableCommits();
    ~DurableCommits();
    DurableCommits(const DurableCommits&) = delete;
    DurableCommits& operator=(const DurableCommits&) = delete;

private:
    std::shared_ptr<Connection> connection_;
};

// A read of one moment of the store on this thread's connection: every statement inside
// sees the store as it was when the scope began, whatever other connections commit
// meanwhile (WAL keeps the snapshot; writers are not held up). Inside a Transaction of the
// thread it adds nothing: that one already reads one moment. Writes do not belong in it.
// The destructor never throws.
class ReadTransaction {
public:
    ReadTransaction();
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    std::shared_ptr<Connection> connection_;  // null when it adds nothing
};

// Runs one statement without parameters or result.
void ExecuteSql(const QString& sql);

// The single integer a select returns (0 when it returns no row or NULL).
qint64 SelectInteger(const QString& sql, const QVariant& parameter = {});

// \~ for every apostrophe and \^ for every double quote, and back.
QString EncodeStoredBody(const QString& body);
QString DecodeStoredBody(const QString& stored);

// Numbers are read from the table just before the insert that uses them, inside the
// transaction that inserts, so no other connection takes the same number meanwhile.
int NextMagIdx();                 // the highest magazine number ever given + 1 (store/MagazineData.h)
// The largest UserIdx of the magazine + 1, above the numbers of members who left while
// their consent record is kept (store/ConsentRecord.h): a new member under such a number
// would take over another person's record of agreeing, and their history.
int NextUserIdx(int magIdx);
int NextMagCnt();                 // largest MagCnt of all MagInfo + 1
int NextUpdateKey();              // largest key2 of the key1 = 1000 rows + 1, or 0

// Throws StoreError when a number column holds text or a value past the 32-bit range:
// for work that runs with triggers switched off (a restore), before it commits.
void CheckNumberRanges();

// The store's triggers number members and keep numbers in range, at a cost per row that
// dominates bulk work. A restore or an import switches them off on its own connection
// for its duration and keeps their rules itself; the destructor switches them back.
class TriggersOff {
public:
    TriggersOff();
    ~TriggersOff();
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    sqlite3* db_;
    int was_ = 1;
};

// SQLite's failure in the publisher's words: what is wrong, then SQLite's own text in
// parentheses ("SQL の書き方に誤りがあります (near ")": syntax error)"). A text of the
// program's own (a trigger's, in Japanese) is left as it is.
QString StoreFailureText(int resultCode, const QString& sqliteText);

// What the triggers say when they refuse a row: a number column of `table` holding text
// or a value past the 32-bit range; no member number left.
QString NumberRangeText(const QString& table);
QString NoMemberNumberText();

// The tables of the newest version in the order of the backup, and their columns in store
// order.
QStringList StoreTables();
QStringList StoreColumns(const QString& table);

}  // namespace yorukana
