#include "store/Authorizer.h"

#include "store/Store.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace yorukana {
namespace {

bool IsMain(const char* database)
{
    return database && std::strcmp(database, "main") == 0;
}

bool IsStoreTable(const char* name)
{
    // Asked once per statement of a restore: the names are made once.
    static const std::vector<QByteArray> tables = [] {
        std::vector<QByteArray> names;
        for (const QString& t : StoreTables())
            names.push_back(t.toUtf8());
        return names;
    }();
    if (!name)
        return false;
    for (const QByteArray& t : tables)
        if (sqlite3_stricmp(name, t.constData()) == 0)
            return true;
    return false;
}

// Functions that read or write files, load code or change how the store parses text.
// SQLite's core offers none of them to SQL by default, but a build, its shell or an
// extension may; naming them keeps them out whatever the build.
bool TouchesOutside(const char* function)
{
    static const char* const names[] = {
        "load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "lsdir", "lsmode", "fsdir", "zipfile",
        "sqlar_compress", "sqlar_uncompress", "sqlite_dbpage", "sqlite_dbdata", "sqlite_dbptr",
    };
    if (!function)
        return true;
    for (const char* name : names)
        if (sqlite3_stricmp(function, name) == 0)
            return true;
    return false;
}

// The innermost authorizer scope of this thread.
thread_local AuthorizerScope* innermostAuthorizer = nullptr;

QString ActionName(int action)
{
    switch (action) {
    case SQLITE_INSERT: return u"INSERT"_qs;
    case SQLITE_DELETE: return u"DELETE"_qs;
    case SQLITE_UPDATE: return u"UPDATE"_qs;
    case SQLITE_READ: return u"READ"_qs;
    case SQLITE_SELECT: return u"SELECT"_qs;
    case SQLITE_FUNCTION: return u"FUNCTION"_qs;
    case SQLITE_PRAGMA: return u"PRAGMA"_qs;
    case SQLITE_ATTACH: return u"ATTACH"_qs;
    case SQLITE_DETACH: return u"DETACH"_qs;
    case SQLITE_TRANSACTION: return u"TRANSACTION"_qs;
    case SQLITE_SAVEPOINT: return u"SAVEPOINT"_qs;
    default: return u"action " + QString::number(action);
    }
}

}  // namespace

bool RestorePolicy(const AuthorizerRequest& r)
{
    // The store's own triggers (numbering of members) act on behalf of an allowed insert;
    // a backup file cannot create triggers or views, so any inner actor is ours.
    if (r.inner)
        return r.action != SQLITE_ATTACH && r.action != SQLITE_PRAGMA && r.action != SQLITE_TRANSACTION;
    return (r.action == SQLITE_INSERT || r.action == SQLITE_DELETE) && IsMain(r.database) && IsStoreTable(r.first);
}

AuthorizerScope::AuthorizerScope(AuthorizerPolicy policy)
    : db_(StoreConnection()), policy_(std::move(policy)), outer_(innermostAuthorizer)
{
    innermostAuthorizer = this;
    sqlite3_set_authorizer(db_, &AuthorizerScope::Callback, this);
}

AuthorizerScope::~AuthorizerScope()
{
    innermostAuthorizer = outer_;
    if (outer_ && outer_->db_ == db_)
        sqlite3_set_authorizer(db_, &AuthorizerScope::Callback, outer_);
    else
        sqlite3_set_authorizer(db_, nullptr, nullptr);
}

int AuthorizerScope::Callback(void* self, int action, const char* first, const char* second, const char* database,
                              const char* inner)
{
    auto* scope = static_cast<AuthorizerScope*>(self);
    const AuthorizerRequest request{action, first, second, database, inner};
    if (scope->policy_(request)) {
        if (!inner && (action == SQLITE_INSERT || action == SQLITE_DELETE))
            ++scope->writes_;
        return SQLITE_OK;
    }
    QString what = ActionName(action);
    for (const char* text : {first, second})
        if (text)
            what += u' ' + QString::fromUtf8(text);
    scope->refusal_ = what;
    return SQLITE_DENY;
}

bool ReadOnlyScope::allows(int action, const char* first, const char* second, const char* insertTable)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return true;
    case SQLITE_READ:
        // A column of a table or view (first is the table); the store's schema is no
        // secret, but the pragma functions are pragmas all the same.
        return !first || sqlite3_strnicmp(first, "pragma_", 7) != 0;
    case SQLITE_FUNCTION:  // second is the function's name
        return !TouchesOutside(second);
    case SQLITE_INSERT:  // first is the table
        return insertTable && *insertTable && first && sqlite3_stricmp(first, insertTable) == 0;
    default:
        // Updates, deletes, schema changes, ATTACH and DETACH, PRAGMA, transactions,
        // savepoints, ANALYZE, REINDEX, virtual tables: none belong in a condition.
        return false;
    }
}

ReadOnlyScope::ReadOnlyScope() : ReadOnlyScope(QString()) {}

ReadOnlyScope::ReadOnlyScope(const QString& insertTable)
    : AuthorizerScope([table = insertTable.toUtf8()](const AuthorizerRequest& r) {
          return allows(r.action, r.first, r.second, table.constData());
      })
{
}

}  // namespace yorukana
