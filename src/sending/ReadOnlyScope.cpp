#include "sending/ReadOnlyScope.h"

#include "store/Store.h"

#include <sqlite3.h>

namespace yorukana {
namespace {

// The innermost scope of this thread: a nested scope hands the connection back to the
// one around it when it ends.
thread_local ReadOnlyScope* innermost = nullptr;

// Functions that read or write files, load code or change how the store parses text.
// SQLite's core offers none of them to SQL by default, but a build or an extension
// may; naming them keeps them out whatever the build.
constexpr const char* kRefusedFunctions[] = {
    "load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "zipfile", "sqlar_compress",
    "sqlar_uncompress", "lsmode", "fsdir", "sqlite_dbpage", "sqlite_dbdata", "sqlite_dbptr",
};

bool RefusedFunction(const char* name)
{
    if (!name)
        return true;
    for (const char* refused : kRefusedFunctions)
        if (sqlite3_stricmp(name, refused) == 0)
            return true;
    return false;
}

}  // namespace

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
        return !RefusedFunction(second);
    case SQLITE_INSERT:  // first is the table
        return insertTable && *insertTable && first && sqlite3_stricmp(first, insertTable) == 0;
    default:
        // Updates, deletes, schema changes, ATTACH and DETACH, PRAGMA, transactions,
        // savepoints, ANALYZE, REINDEX, virtual tables: none belong in a condition.
        return false;
    }
}

int ReadOnlyScope::authorize(void* scope, int action, const char* first, const char* second, const char*, const char*)
{
    const auto* self = static_cast<const ReadOnlyScope*>(scope);
    return allows(action, first, second, self->insertTable_.constData()) ? SQLITE_OK : SQLITE_DENY;
}

ReadOnlyScope::ReadOnlyScope() : ReadOnlyScope(QString()) {}

ReadOnlyScope::ReadOnlyScope(const QString& insertTable)
    : db_(StoreConnection()), insertTable_(insertTable.toUtf8()), outer_(innermost)
{
    innermost = this;
    // Setting an authorizer expires every prepared statement of the connection, so a
    // statement prepared before the scope is checked again before it runs inside it.
    sqlite3_set_authorizer(db_, &ReadOnlyScope::authorize, this);
}

ReadOnlyScope::~ReadOnlyScope()
{
    innermost = outer_;
    if (outer_ && outer_->db_ == db_)
        sqlite3_set_authorizer(db_, &ReadOnlyScope::authorize, outer_);
    else
        sqlite3_set_authorizer(db_, nullptr, nullptr);
}

}  // namespace yorukana
