/*
 * Shared helpers for the per-server side tables: a check whether a table exists, a one-shot
 * statement runner binding up to two IDs, and removal of a server's rows from a named table.
 */
#include "store/ServerRows.h"

#include <QByteArray>
#include <sqlite3.h>

namespace ServerRows
{

bool tableExists(sqlite3* db, const char* table, int* rc)
{
    sqlite3_stmt* stmt = nullptr;
    // Looks the name up in sqlite_master; SQLITE_ROW and SQLITE_DONE both count as success, and
    // only a row means the table exists.
    int result = sqlite3_prepare_v2(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt, nullptr);
    bool exists = false;
    if (result == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        result = sqlite3_step(stmt);
        exists = result == SQLITE_ROW;
        if (result == SQLITE_ROW || result == SQLITE_DONE)
            result = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    // rc may be null when a caller only wants the answer.
    if (rc)
        *rc = result;
    return exists;
}

int run(sqlite3* db, const char* sql, qint64 serverId, qint64 other)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, serverId);
        // ?2 is bound only when the statement has a second parameter, so statements with just ? or
        // ?1 leave other unused.
        if (sqlite3_bind_parameter_count(stmt) > 1)
            sqlite3_bind_int64(stmt, 2, other);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int removeServer(sqlite3* db, const char* table, qint64 serverId)
{
    int rc = SQLITE_OK;
    if (!tableExists(db, table, &rc))
        return rc;
    // A table name cannot be a bound parameter, so it goes into the SQL text; a missing table
    // returns early with tableExists' result.
    const QByteArray sql = QByteArray("DELETE FROM ") + table + " WHERE ServerID = ?";
    return run(db, sql.constData(), serverId);
}

} // namespace ServerRows
