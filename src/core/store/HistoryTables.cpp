/*
 * Keeps a server's events, last state per aspect, acknowledgement and the monitor's run times in
 * tables keyed by Server.ID, and moves an older file's domain-keyed ServerHistory and
 * ServerAcknowledgement onto them. ensure creates the tables, runs the one-time upgrade when
 * ServerHistory is present, then builds the indexes. removeServer deletes by row ID from the new
 * tables and by domain from any old tables still present. renameServer touches only the old
 * tables, since rows keyed by ID follow a rename by themselves.
 */
#include "store/HistoryTables.h"

#include "store/ServerRows.h"

#include <sqlite3.h>

namespace HistoryTables
{
namespace
{

// ServerLastState holds one row per server and aspect, and ServerAck one row per server; IF NOT
// EXISTS lets ensure run on every open.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS ServerEvent (
    ServerID INTEGER NOT NULL,
    At INTEGER NOT NULL,
    Aspect TEXT NOT NULL,
    State TEXT NOT NULL,
    Detail TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS ServerLastState (
    ServerID INTEGER NOT NULL,
    Aspect TEXT NOT NULL,
    State TEXT NOT NULL,
    Since INTEGER NOT NULL,
    PRIMARY KEY (ServerID, Aspect)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ServerAck (
    ServerID INTEGER PRIMARY KEY,
    Since INTEGER NOT NULL,
    Until INTEGER,
    Comment TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS MonitorRun (
    Started INTEGER PRIMARY KEY,
    LastSeen INTEGER NOT NULL
);
)";

// Built after an upgrade's rows went in: a million rows go in faster unindexed.
const char* const Indexes = R"(
CREATE INDEX IF NOT EXISTS ServerEventByServer ON ServerEvent (ServerID, At);
CREATE INDEX IF NOT EXISTS ServerEventByTime ON ServerEvent (At);
)";

// The older tables' rows, onto the servers' rows. ServerHistory's rowid is
// its write order; the last row of each server and aspect is its state.
const char* const Upgrade = R"(
INSERT INTO ServerEvent (ServerID, At, Aspect, State, Detail)
    SELECT s.ID, h.At, h.Aspect, h.State, h.Detail
    FROM ServerHistory h JOIN Server s ON s.Domain = h.Domain ORDER BY h.rowid;
INSERT OR REPLACE INTO ServerLastState (ServerID, Aspect, State, Since)
    SELECT ServerID, Aspect, State, At FROM ServerEvent WHERE rowid IN
        (SELECT max(rowid) FROM ServerEvent WHERE Aspect <> 'acknowledgement'
         GROUP BY ServerID, Aspect);
INSERT OR REPLACE INTO ServerAck (ServerID, Since, Until, Comment)
    SELECT s.ID, a.Since, a.Until, a.Comment
    FROM ServerAcknowledgement a JOIN Server s ON s.Domain = a.Domain;
DROP TABLE ServerHistory;
DROP TABLE ServerAcknowledgement;
)";

// Runs one statement that returns no rows, with one or two text parameters; SQLITE_DONE becomes
// SQLITE_OK, and a failing prepare or step returns its own code.
int runText(sqlite3* db, const char* sql, const QString& first, const QString& second = {})
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // Bound with SQLITE_STATIC, so SQLite reads these buffers without copying; they must outlive
    // the step, which they do until the function returns.
    const QByteArray a = first.toUtf8(), b = second.toUtf8();
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        // ?1 takes first and ?2 takes second, so "SET Domain = ?2 WHERE Domain = ?1" renames from
        // to to.
        if (sqlite3_bind_parameter_count(stmt) > 1)
            sqlite3_bind_text(stmt, 2, b.constData(), int(b.size()), SQLITE_STATIC);
        rc = sqlite3_step(stmt);
    }
    // Finalizing a null statement after a failed prepare does nothing.
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

bool needsUpgrade(sqlite3* db)
{
    return ServerRows::tableExists(db, "ServerHistory");
}

bool exist(sqlite3* db)
{
    return ServerRows::tableExists(db, "ServerEvent");
}

int ensure(sqlite3* db)
{
    int rc = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    // The upgrade's SELECT and DROP name ServerAcknowledgement, so it is created empty when an
    // older file lacks it.
    if (rc == SQLITE_OK && needsUpgrade(db)) {
        // A file of an older version may lack the acknowledgements' table.
        rc = sqlite3_exec(db,
                          "CREATE TABLE IF NOT EXISTS ServerAcknowledgement (Domain TEXT PRIMARY "
                          "KEY, Since INTEGER NOT NULL, Until INTEGER, Comment TEXT NOT NULL "
                          "DEFAULT '')",
                          nullptr, nullptr, nullptr);
        // The indexes are dropped before the bulk copy and rebuilt afterwards by the step below.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db,
                              "DROP INDEX IF EXISTS ServerEventByServer; DROP INDEX IF EXISTS "
                              "ServerEventByTime",
                              nullptr, nullptr, nullptr);
        // Events are copied in old rowid order, so new rowids keep write order; the last state is
        // the highest-rowid event per server and aspect, acknowledgement events excluded. Example:
        // raid events at old rows 3 and 7 leave row 7's State, with its At as Since. Domains
        // missing from Server drop out of the JOIN.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, Upgrade, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, Indexes, nullptr, nullptr, nullptr);
    // The first failing code is returned and later steps are skipped; undoing partial work is the
    // caller's transaction's job.
    return rc;
}

int removeServer(sqlite3* db, qint64 id, const QString& domain)
{
    int rc = SQLITE_OK;
    // Only ServerEvent is tested; a file without it skips all three deletes.
    if (exist(db)) {
        // Each delete runs only while the previous one succeeded.
        for (const char* table : {"ServerEvent", "ServerLastState", "ServerAck"}) {
            if (rc == SQLITE_OK)
                rc = ServerRows::removeServer(db, table, id);
        }
    }
    if (rc == SQLITE_OK && needsUpgrade(db))
        rc = runText(db, "DELETE FROM ServerHistory WHERE Domain = ?", domain);
    // Tested on its own, since this table can exist when ServerHistory does not.
    if (rc == SQLITE_OK && ServerRows::tableExists(db, "ServerAcknowledgement"))
        rc = runText(db, "DELETE FROM ServerAcknowledgement WHERE Domain = ?", domain);
    return rc;
}

int renameServer(sqlite3* db, const QString& from, const QString& to)
{
    if (from == to)
        return SQLITE_OK;
    int rc = SQLITE_OK;
    if (needsUpgrade(db))
        rc = runText(db, "UPDATE ServerHistory SET Domain = ?2 WHERE Domain = ?1", from, to);
    if (rc == SQLITE_OK && ServerRows::tableExists(db, "ServerAcknowledgement"))
        rc =
            runText(db, "UPDATE ServerAcknowledgement SET Domain = ?2 WHERE Domain = ?1", from, to);
    return rc;
}

} // namespace HistoryTables
