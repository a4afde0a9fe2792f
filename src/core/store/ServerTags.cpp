/*
 * Reads and writes the ServerTag table, in which each row pairs one Server.ID with one tag. all
 * reads every row, grouped by server and sorted by tag. change creates the table if needed,
 * deletes the tags to remove, then inserts the tags to add, running each statement once per tag
 * through forEachTag. set clears the server's rows and then adds the new list through change.
 * Readers treat a file without the table as one with no tags.
 */
#include "store/ServerTags.h"

#include "store/ServerRows.h"

#include <sqlite3.h>

namespace ServerTags
{

const char* const Schema = "CREATE TABLE IF NOT EXISTS ServerTag ("
                           " ServerID INTEGER NOT NULL,"
                           " Tag TEXT NOT NULL,"
                           " PRIMARY KEY (ServerID, Tag))";

namespace
{

// Runs sql once for each tag, with the server's ID as ?1 and the tag as ?2.
int forEachTag(sqlite3* db, const char* sql, qint64 serverId, const QStringList& tags)
{
    // An empty list returns before anything is prepared, so nothing runs.
    if (tags.isEmpty())
        return SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (const QString& tag : tags) {
        // A failed prepare or step ends the loop with that code in rc. The statement is still
        // finalized below.
        if (rc != SQLITE_OK)
            break;
        const QByteArray utf8 = tag.toUtf8();
        sqlite3_bind_int64(stmt, 1, serverId);
        sqlite3_bind_text(stmt, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
        // SQLITE_DONE becomes SQLITE_OK, so the loop goes on to the next tag and the caller sees
        // success.
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return rc;
}

} // namespace

QHash<qint64, QStringList> all(sqlite3* db, int* rc)
{
    QHash<qint64, QStringList> tags;
    // Without the table the result is an empty hash. rc is written through directly below, so it
    // must not be null.
    if (!ServerRows::tableExists(db, "ServerTag", rc))
        return tags;
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(db, "SELECT ServerID, Tag FROM ServerTag ORDER BY ServerID, Tag", -1,
                             &stmt, nullptr);
    // Each row sets *rc back to SQLITE_OK so the loop goes on. The loop ends on SQLITE_DONE or on
    // an error code, which *rc keeps.
    while (*rc == SQLITE_OK && (*rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        tags[sqlite3_column_int64(stmt, 0)]
            << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                 sqlite3_column_bytes(stmt, 1));
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    return tags;
}

int change(sqlite3* db, qint64 serverId, const QStringList& add, const QStringList& remove)
{
    // Removals run before additions. With remove {"x"} and add {"x"}, "x" is deleted and then
    // inserted again, so it ends up present.
    int rc = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = forEachTag(db, "DELETE FROM ServerTag WHERE ServerID = ?1 AND Tag = ?2", serverId,
                        remove);
    if (rc == SQLITE_OK)
        rc = forEachTag(db, "INSERT OR IGNORE INTO ServerTag (ServerID, Tag) VALUES (?1, ?2)",
                        serverId, add);
    return rc;
}

int set(sqlite3* db, qint64 serverId, const QStringList& tags)
{
    int rc = SQLITE_OK;
    const bool exists = ServerRows::tableExists(db, "ServerTag", &rc);
    // With no table and nothing to store, the function returns without writing, so no table is
    // created.
    if (rc != SQLITE_OK || (!exists && tags.isEmpty()))
        return rc;
    if (exists)
        rc = ServerRows::removeServer(db, "ServerTag", serverId);
    return rc == SQLITE_OK ? change(db, serverId, tags, {}) : rc;
}

int removeServer(sqlite3* db, qint64 serverId)
{
    return ServerRows::removeServer(db, "ServerTag", serverId);
}

} // namespace ServerTags
