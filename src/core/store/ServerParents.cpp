/*
 * Keeps each server's single parent as rows of ServerParent, keyed by the child's ID. all reads
 * them into a child-to-parent map, and set creates the table when needed, then writes or deletes
 * one row. removeServer drops the rows where the server is either the child or the parent.
 */
#include "store/ServerParents.h"

#include "store/ServerRows.h"

#include <sqlite3.h>

namespace ServerParents
{
QHash<qint64, qint64> all(sqlite3* db, int* rc)
{
    QHash<qint64, qint64> parents;
    *rc = SQLITE_OK;
    // tableExists overwrites rc, so a missing table returns an empty map with its result.
    if (!ServerRows::tableExists(db, "ServerParent", rc))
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
    // A parent of 0 deletes the row rather than storing 0, so all never reports 0 as a parent.
    if (parentId == 0)
        return ServerRows::run(db, "DELETE FROM ServerParent WHERE ServerID = ?", serverId);
    // ServerID is the primary key, so INSERT OR REPLACE replaces the server's previous parent
    // instead of adding a second row.
    return ServerRows::run(db,
                           "INSERT OR REPLACE INTO ServerParent (ServerID, ParentID) VALUES (?, ?)",
                           serverId, parentId);
}

int removeServer(sqlite3* db, qint64 serverId)
{
    if (!ServerRows::tableExists(db, "ServerParent"))
        return SQLITE_OK;
    // ?1 appears twice but is one parameter, so ServerRows::run binds only serverId.
    return ServerRows::run(db, "DELETE FROM ServerParent WHERE ServerID = ?1 OR ParentID = ?1",
                           serverId);
}

} // namespace ServerParents
