#pragma once
// Limits what statement text may do on this thread's store connection. Text that comes
// from outside (a backup file being restored, a condition the user typed) runs under a
// policy that SQLite consults while it compiles each statement; an action the policy
// refuses makes the statement fail to compile, so nothing of it runs.

#include <QByteArray>
#include <QString>

#include <functional>

struct sqlite3;

namespace yorukana {

// One check of the authorizer: SQLite's action code and its four texts (any may be null).
// inner is the trigger or view that acts, null for the statement itself.
struct AuthorizerRequest {
    int action;
    const char* first;
    const char* second;
    const char* database;
    const char* inner;
};

// A policy answers true to allow.
using AuthorizerPolicy = std::function<bool(const AuthorizerRequest& request)>;

// Only what a backup file holds: "delete from" and "insert into" one of the five tables
// of the main database, with literal values. No reading, no functions, no other table,
// no transaction control, no ATTACH or PRAGMA. Triggers of the store's own schema run.
bool RestorePolicy(const AuthorizerRequest& request);

// Installs the policy on this thread's store connection for the scope's lifetime. Scopes
// nest: when one ends, the scope around it on the same connection holds again, and
// after the outermost none does. Installing a policy expires every prepared statement of
// the connection, so a statement prepared before the scope is checked again before it
// runs inside it.
class AuthorizerScope {
public:
    explicit AuthorizerScope(AuthorizerPolicy policy);
    ~AuthorizerScope();
    AuthorizerScope(const AuthorizerScope&) = delete;
    AuthorizerScope& operator=(const AuthorizerScope&) = delete;

    // The last action the policy refused, for messages ("" when none was).
    QString refusal() const { return refusal_; }
    // Counts the statement-level inserts and deletes allowed so far; a statement that
    // compiled without raising it did neither.
    int writes() const { return writes_; }

private:
    static int Callback(void* self, int action, const char* first, const char* second, const char* database,
                        const char* inner);

    sqlite3* db_;
    AuthorizerPolicy policy_;
    AuthorizerScope* outer_;
    QString refusal_;
    int writes_ = 0;
};

// The publisher's free condition goes into statement text as typed. Whatever it holds, the
// statements that run it must not change the store: inside a ReadOnlyScope this thread's
// connection prepares only statements that read (tables, views, subqueries, common table
// expressions and functions that touch no file). A statement that tries more fails to
// prepare with SQLite's "not authorized" error.
class ReadOnlyScope : public AuthorizerScope {
public:
    ReadOnlyScope();
    // Also lets the statement insert into one table: recording the recipients of an issue
    // is an insert whose rows a free condition selects.
    explicit ReadOnlyScope(const QString& insertTable);

    // The policy's answer, apart from SQLite, so its table can be tested directly: action
    // is SQLite's action code, first and second its two detail texts (may be null),
    // insertTable the one table inserts may go to (null or empty for none).
    static bool allows(int action, const char* first, const char* second, const char* insertTable = nullptr);
};

}  // namespace yorukana
