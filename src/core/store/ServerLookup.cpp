/*
 * Looks up one server's record by domain over a connection and statement kept open across calls,
 * and adds the trusted host keys stored for its current host and port. prepare opens the file and
 * prepares the query on first use or after a failure. find binds the domain, reads one row and
 * resets the statement. hostKeys prepares its own query lazily and remembers a failed prepare.
 * close finalizes both statements before closing the connection and forgets that remembered
 * failure.
 */
#include "store/ServerLookup.h"

#include "store/Passwords.h"
#include "store/ServerHostKeys.h"

#include <sqlite3.h>

ServerLookup::ServerLookup(const QString& fileName) : fileName_(fileName) {}

ServerLookup::~ServerLookup()
{
    close();
}

void ServerLookup::close()
{
    sqlite3_finalize(keysStmt_);
    keysStmt_ = nullptr;
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    noKeysTable_ = false;
}

StoreStatus ServerLookup::prepare()
{
    // A prepared statement means the connection is open, so nothing is redone; otherwise any
    // half-open state is cleared first.
    if (stmt_)
        return StoreStatus::success();
    close();
    const StoreStatus opened = ServerFile::open(fileName_, &db_);
    if (!opened.ok())
        return opened;
    const QByteArray sql =
        QByteArray("SELECT ") + ServerFile::RecordColumns + " FROM Server WHERE Domain = ?";
    const int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt_, nullptr);
    if (rc == SQLITE_OK)
        return StoreStatus::success();
    const StoreStatus status =
        ServerFile::isLockCode(rc)
            ? ServerFile::locked(fileName_)
            : StoreStatus::failure(StoreError::Failed,
                                   QStringLiteral("Could not read the servers from \"%1\": %2")
                                       .arg(fileName_, QString::fromUtf8(sqlite3_errmsg(db_))));
    // Closing on failure leaves stmt_ null, so the next find tries opening again.
    close();
    return status;
}

ServerLookup::Result ServerLookup::find(const QString& domain)
{
    Result result;
    result.status = prepare();
    if (!result.status.ok())
        return result;
    const QByteArray key = domain.toUtf8();
    // SQLITE_STATIC is enough because key lives until after the reset and clear below.
    sqlite3_bind_text(stmt_, 1, key.constData(), int(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        result.record = ServerFile::recordFromRow(stmt_);
    else if (rc == SQLITE_DONE)
        result.status = StoreStatus::failure(
            StoreError::NoCurrentRecord,
            QStringLiteral("The server \"%1\" is not in the server file.").arg(domain));
    else if (ServerFile::isLockCode(rc))
        result.status = ServerFile::locked(fileName_);
    else
        result.status = StoreStatus::failure(
            StoreError::Failed, QStringLiteral("Could not read the servers from \"%1\": %2")
                                    .arg(fileName_, QString::fromUtf8(sqlite3_errmsg(db_))));
    // Resetting ends the read, so the file is not kept locked between lookups.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // Keys are looked up only for a found record, on the same connection.
    if (result.status.ok())
        result.record.hostKeys = hostKeys(result.record);
    return result;
}

QStringList ServerLookup::hostKeys(const ServerRecord& record)
{
    // The table appears with the first import that takes keys: until then
    // the statement cannot be made, and the server has none. That is asked
    // once per connection, not once per lookup: keys imported while a
    // cycle's lookups run count from its next cycle.
    if (noKeysTable_)
        return {};
    if (!keysStmt_ &&
        sqlite3_prepare_v2(db_,
                           "SELECT Fingerprint FROM ServerHostKey WHERE ServerID = ? AND "
                           "HostPort = ? ORDER BY rowid",
                           -1, &keysStmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(keysStmt_);
        keysStmt_ = nullptr;
        noKeysTable_ = true;
        return {};
    }
    // The host and port are resolved as the import resolved them, so keys taken for an old host or
    // port no longer match once the record's host or port changes.
    const QByteArray where =
        ServerHostKeys::hostPort(ResolveSshHost(record), ResolveSshPort(record)).toUtf8();
    sqlite3_bind_int64(keysStmt_, 1, record.id);
    sqlite3_bind_text(keysStmt_, 2, where.constData(), int(where.size()), SQLITE_STATIC);
    QStringList fingerprints;
    while (sqlite3_step(keysStmt_) == SQLITE_ROW)
        fingerprints << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(keysStmt_, 0)),
            sqlite3_column_bytes(keysStmt_, 0));
    // Resetting and clearing before where goes out of scope keep the SQLITE_STATIC binding valid
    // and end the read.
    sqlite3_reset(keysStmt_);
    sqlite3_clear_bindings(keysStmt_);
    return fingerprints;
}
