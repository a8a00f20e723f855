#pragma once
// Limits what statement text may do on this thread's store connection. Text that comes
// from outside (a backup file being restored, a condition the user typed) runs under a
// policy that SQLite consults while it compiles each statement; an action the policy
// refuses makes the statement fail to compile, so nothing of it runs.

#include <QString>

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
using AuthorizerPolicy = bool (*)(const AuthorizerRequest& request);

// Only what a backup file holds: "delete from" and "insert into" one of the five tables
// of the main database, with literal values. No reading, no functions, no other table,
// no transaction control, no ATTACH or PRAGMA. Triggers of the store's own schema run.
bool RestorePolicy(const AuthorizerRequest& request);

// Reading only: selects over the five tables with functions that touch nothing outside
// the statement. No writes, no ATTACH, no PRAGMA, no transaction control, and none of
// the functions that reach files or load code.
bool ReadOnlyPolicy(const AuthorizerRequest& request);

// Installs the policy on this thread's store connection for the scope's lifetime and
// removes it again in the destructor. Scopes do not nest; the connection must not be
// replaced while one is active.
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
    QString refusal_;
    int writes_ = 0;
};

}  // namespace yorukana
