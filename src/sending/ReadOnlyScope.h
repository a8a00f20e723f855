#pragma once
// The publisher's free condition goes into statement text as typed. Whatever it holds, the
// statements that run it must not change the store: for the lifetime of a ReadOnlyScope
// this thread's connection prepares only statements that read (tables, views, subqueries,
// common table expressions and functions that touch no file). A statement that tries more
// fails to prepare with SQLite's "not authorized" error.

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace yorukana {

class ReadOnlyScope {
public:
    ReadOnlyScope();
    // Also lets the statement insert into one table: recording the recipients of an issue
    // is an insert whose rows a free condition selects.
    explicit ReadOnlyScope(const QString& insertTable);
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

    // The authorizer's answer, apart from SQLite, so its table can be tested directly.
    // action is SQLite's action code; first and second its two detail texts (may be
    // null); insertTable the one table inserts may go to (null or empty for none).
    static bool allows(int action, const char* first, const char* second, const char* insertTable = nullptr);

private:
    static int authorize(void* scope, int action, const char* first, const char* second, const char*, const char*);

    sqlite3* db_;
    QByteArray insertTable_;
    ReadOnlyScope* outer_;
};

}  // namespace yorukana
