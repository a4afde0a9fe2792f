#include "store/WriteTransaction.h"

#include "store/ServerFile.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace WriteTransaction
{

Outcome outcome(sqlite3* db, int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE)
        return {};
    return {rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}

Outcome run(sqlite3* db, const std::function<Outcome()>& work)
{
    Outcome result = outcome(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    if (!result.ok())
        return result; // nothing was begun
    result = work();
    if (result.ok())
        result = outcome(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    // A commit that met a lock leaves the transaction open, holding its own
    // lock; SQLite has rolled back by itself after some failures (a full
    // disk, an I/O error), where there is nothing left to undo.
    if (!result.ok() && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

bool isFullCode(int rc)
{
    return (rc & 0xFF) == SQLITE_FULL;
}

StoreStatus failure(const QString& fileName, const Outcome& failed, const QString& what)
{
    if (ServerFile::isLockCode(failed.rc))
        return ServerFile::locked(fileName);
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    if (isFullCode(failed.rc))
        return StoreStatus::failure(
            StoreError::Failed,
            QStringLiteral("%1 could not be saved: the disk that holds \"%2\" is full (%3). "
                           "Nothing was changed in the file; free some space and try again.")
                .arg(what, shown, failed.message));
    return StoreStatus::failure(
        StoreError::Failed,
        QStringLiteral("%1 could not be saved to \"%2\": %3").arg(what, shown, failed.message));
}

} // namespace WriteTransaction
