/*
 * Keeps each server row's accepted host-key fingerprints together with the host:port they belong
 * to. set replaces a server's whole set and creates the table on first use; all reads every
 * server's set, an absent table giving an empty result; removeServer deletes a server's keys.
 */
#include "store/ServerHostKeys.h"

#include "store/ServerRows.h"

#include <sqlite3.h>

namespace ServerHostKeys
{

// The key (ServerID, Fingerprint) lets a fingerprint appear once per server; a repeat in set is
// ignored by INSERT OR IGNORE.
const char* const Schema = "CREATE TABLE IF NOT EXISTS ServerHostKey ("
                           " ServerID INTEGER NOT NULL,"
                           " HostPort TEXT NOT NULL,"
                           " Fingerprint TEXT NOT NULL,"
                           " PRIMARY KEY (ServerID, Fingerprint))";

namespace
{

QString columnText(sqlite3_stmt* stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

int deleteKeys(sqlite3* db, qint64 serverId)
{
    return ServerRows::run(db, "DELETE FROM ServerHostKey WHERE ServerID = ?", serverId);
}

} // namespace

// Example: "web1" and "22" give "web1:22".
QString hostPort(const QString& host, const QString& port)
{
    return host + u':' + port;
}

QHash<qint64, Keys> all(sqlite3* db, int* rc)
{
    QHash<qint64, Keys> keys;
    if (!ServerRows::tableExists(db, "ServerHostKey", rc))
        return keys;
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(
        db, "SELECT ServerID, HostPort, Fingerprint FROM ServerHostKey ORDER BY ServerID, rowid",
        -1, &stmt, nullptr);
    while (*rc == SQLITE_OK && (*rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The first row of a server creates its entry; hostPort is overwritten on each row, so the
        // last row's value stays, and fingerprints keep rowid order.
        Keys& server = keys[sqlite3_column_int64(stmt, 0)];
        server.hostPort = columnText(stmt, 1);
        server.fingerprints << columnText(stmt, 2);
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    // On a failure partway through, the rows read so far are returned with the failing code.
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    return keys;
}

int set(sqlite3* db, qint64 serverId, const QString& hostPort, const QStringList& fingerprints)
{
    int rc = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = deleteKeys(db, serverId);
    sqlite3_stmt* stmt = nullptr;
    // Nothing is prepared for an empty list; finalizing the null statement is harmless.
    if (rc == SQLITE_OK && !fingerprints.isEmpty())
        rc = sqlite3_prepare_v2(db,
                                "INSERT OR IGNORE INTO ServerHostKey (ServerID, HostPort, "
                                "Fingerprint) VALUES (?, ?, ?)",
                                -1, &stmt, nullptr);
    const QByteArray where = hostPort.toUtf8();
    for (const QString& fingerprint : fingerprints) {
        // The loop stops at the first failure; rows already inserted are not undone here.
        if (rc != SQLITE_OK)
            break;
        const QByteArray text = fingerprint.toUtf8();
        sqlite3_bind_int64(stmt, 1, serverId);
        sqlite3_bind_text(stmt, 2, where.constData(), int(where.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        // The reset lets the same statement be bound and stepped again for the next fingerprint.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return rc;
}

int removeServer(sqlite3* db, qint64 serverId)
{
    return ServerRows::removeServer(db, "ServerHostKey", serverId);
}

} // namespace ServerHostKeys
