#include "store/ServerParents.h"

#include <sqlite3.h>

namespace ServerParents
{
namespace
{

bool hasTable(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ServerParent'", -1, &stmt,
        nullptr);
    const bool found = rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

int run(sqlite3* db, const char* sql, qint64 first, qint64 second = 0)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, first);
        if (sqlite3_bind_parameter_count(stmt) > 1)
            sqlite3_bind_int64(stmt, 2, second);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

QHash<qint64, qint64> all(sqlite3* db, int* rc)
{
    QHash<qint64, qint64> parents;
    *rc = SQLITE_OK;
    if (!hasTable(db))
        return parents;
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(db, "SELECT ServerID, ParentID FROM ServerParent", -1, &stmt, nullptr);
    if (*rc == SQLITE_OK) {
        while ((*rc = sqlite3_step(stmt)) == SQLITE_ROW)
            parents.insert(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
        if (*rc == SQLITE_DONE)
            *rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return parents;
}

int set(sqlite3* db, qint64 serverId, qint64 parentId)
{
    int rc = sqlite3_exec(db,
                          "CREATE TABLE IF NOT EXISTS ServerParent (ServerID INTEGER PRIMARY KEY, "
                          "ParentID INTEGER NOT NULL)",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    if (parentId == 0)
        return run(db, "DELETE FROM ServerParent WHERE ServerID = ?", serverId);
    return run(db, "INSERT OR REPLACE INTO ServerParent (ServerID, ParentID) VALUES (?, ?)",
               serverId, parentId);
}

int removeServer(sqlite3* db, qint64 serverId)
{
    if (!hasTable(db))
        return SQLITE_OK;
    return run(db, "DELETE FROM ServerParent WHERE ServerID = ?1 OR ParentID = ?1", serverId);
}

} // namespace ServerParents
