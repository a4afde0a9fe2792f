/*
 * Stores and reads maintenance windows in the ServerMaintenance table, in two shapes told apart by
 * the Weekly column. A NULL Weekly marks a one-off window with UTC instants in Starts and Ends; a
 * weekday bit mask marks a weekly one with HH:mm times. add creates the table on first use and
 * writes one window, and all reads every window back, giving none when the table does not exist.
 * end trims or removes a server's windows relative to a given instant, and removeServer deletes a
 * server's rows through ServerRows.
 */
#include "store/ServerMaintenance.h"

#include "store/ServerRows.h"

#include <sqlite3.h>

namespace ServerMaintenance
{

const char* const Schema = "CREATE TABLE IF NOT EXISTS ServerMaintenance ("
                           " ID INTEGER PRIMARY KEY,"
                           " ServerID INTEGER NOT NULL,"
                           " Starts TEXT NOT NULL,"
                           " Ends TEXT NOT NULL,"
                           " Weekly INTEGER,"
                           " Comment TEXT NOT NULL DEFAULT '')";

namespace
{

// Weekly windows keep times of day in this form, as 02:00; add writes and all parses with this
// same pattern.
const QString TimeOfDay = QStringLiteral("HH:mm");

QString text(sqlite3_stmt* stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

void bindText(sqlite3_stmt* stmt, int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString instantText(const QDateTime& at)
{
    // Converting to UTC first makes the text end in Z with no offset, so every stored instant has
    // the same form and length.
    return at.toUTC().toString(Qt::ISODate);
}

QDateTime instant(const QString& stored)
{
    // Read back as UTC, matching how instantText wrote it.
    return QDateTime::fromString(stored, Qt::ISODate).toUTC();
}

// Runs sql with the server's ID as ?1 and an instant as ?2.
int run(sqlite3* db, const char* sql, qint64 serverId, const QString& at, int* changed)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, serverId);
        // A null at leaves ?2 unbound, which SQLite treats as NULL.
        if (!at.isNull())
            bindText(stmt, 2, at);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    // changed accumulates across calls, so end can add the rows deleted to the rows updated.
    if (rc == SQLITE_OK && changed)
        *changed += sqlite3_changes(db);
    return rc;
}

} // namespace

QList<MaintenanceWindow> all(sqlite3* db, int* rc)
{
    QList<MaintenanceWindow> windows;
    // A missing table yields an empty list, with rc holding tableExists' result.
    if (!ServerRows::tableExists(db, "ServerMaintenance", rc))
        return windows;
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(db,
                             "SELECT ID, ServerID, Starts, Ends, Weekly, Comment "
                             "FROM ServerMaintenance ORDER BY ID",
                             -1, &stmt, nullptr);
    while (*rc == SQLITE_OK && (*rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        MaintenanceWindow w;
        w.id = sqlite3_column_int64(stmt, 0);
        w.server = sqlite3_column_int64(stmt, 1);
        // A NULL Weekly marks a one-off window: instants go to starts and ends, while from, until
        // and weekdays keep their defaults.
        if (sqlite3_column_type(stmt, 4) == SQLITE_NULL) {
            w.starts = instant(text(stmt, 2));
            w.ends = instant(text(stmt, 3));
        } else {
            // Masking with 0x7f keeps bits 0 to 6, the seven weekdays, so any higher bits in the
            // stored value are dropped.
            w.weekdays = sqlite3_column_int(stmt, 4) & 0x7f;
            w.from = QTime::fromString(text(stmt, 2), TimeOfDay);
            w.until = QTime::fromString(text(stmt, 3), TimeOfDay);
        }
        w.comment = text(stmt, 5);
        windows << w;
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    // Stepping past the last row gives SQLITE_DONE, reported as SQLITE_OK.
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    return windows;
}

int add(sqlite3* db, const MaintenanceWindow& window)
{
    // Creating the table here is what makes it appear with the first window.
    int rc = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO ServerMaintenance (ServerID, Starts, Ends, Weekly, "
                            "Comment) VALUES (?, ?, ?, ?, ?)",
                            -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, window.server);
        // A weekly window stores times of day and its weekday mask; a one-off one stores instants
        // and NULL in Weekly, which all uses to tell them apart.
        if (window.weekly()) {
            bindText(stmt, 2, window.from.toString(TimeOfDay));
            bindText(stmt, 3, window.until.toString(TimeOfDay));
            sqlite3_bind_int(stmt, 4, window.weekdays);
        } else {
            bindText(stmt, 2, instantText(window.starts));
            bindText(stmt, 3, instantText(window.ends));
            sqlite3_bind_null(stmt, 4);
        }
        bindText(stmt, 5, window.comment);
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

int end(sqlite3* db, qint64 serverId, const QDateTime& now, int* ended)
{
    // count stays 0 when the table does not exist, and rc then holds tableExists' result.
    int count = 0;
    int rc = SQLITE_OK;
    if (ServerRows::tableExists(db, "ServerMaintenance", &rc)) {
        // ISO 8601 UTC texts of one length compare as their instants do.
        const QString at = instantText(now);
        // With now at 10:00 UTC, every weekly window and a one-off window starting at 12:00 that
        // day are deleted here; one running 09:00 to 11:00 is left for the update below.
        rc = run(db,
                 "DELETE FROM ServerMaintenance WHERE ServerID = ?1 AND "
                 "(Weekly IS NOT NULL OR Starts > ?2)",
                 serverId, at, &count);
        // A one-off window in force gets Ends set to now; one already over, with Ends at or before
        // now, is left alone and not counted.
        if (rc == SQLITE_OK)
            rc = run(db,
                     "UPDATE ServerMaintenance SET Ends = ?2 WHERE ServerID = ?1 AND "
                     "Weekly IS NULL AND Starts <= ?2 AND Ends > ?2",
                     serverId, at, &count);
    }
    if (ended)
        *ended = count;
    return rc;
}

int removeServer(sqlite3* db, qint64 serverId)
{
    return ServerRows::removeServer(db, "ServerMaintenance", serverId);
}

} // namespace ServerMaintenance
