/*
 * Keeps a window's in-memory copy of the Server table and writes each edit straight to the SQLite
 * file. load reads every row in ID order and then calls loadTags, which reads tags, parents,
 * maintenance windows and host keys from their own tables. After a write to those tables only
 * loadTags runs again. AddNew or Edit fills buffer_, and Update saves it in one WriteTransaction.
 * Delete removes the row and the server's rows in the other tables in one transaction. A lock met
 * while reading keeps the last snapshot instead of an empty view.
 */
#include "store/Servers.h"

#include "rules/Parents.h"
#include "store/HistoryTables.h"
#include "store/Passwords.h"
#include "store/ServerHostKeys.h"
#include "store/ServerMaintenance.h"
#include "store/ServerParents.h"
#include "store/ServerTags.h"
#include "store/WriteTransaction.h"

#include <algorithm>
#include <utility>

#include <sqlite3.h>

namespace
{

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this function returns.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindBytes(sqlite3_stmt* stmt, int index, const QByteArray& bytes)
{
    sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// The indexes follow the column order of the INSERT in insertBuffer. ID is not bound, so SQLite
// assigns it.
void bindRecord(sqlite3_stmt* stmt, const ServerRecord& record)
{
    bindText(stmt, 1, record.domain);
    bindText(stmt, 2, record.serverHost);
    bindText(stmt, 3, record.sshPort);
    bindBytes(stmt, 4, record.serverPassword);
    bindText(stmt, 5, record.raidStatus);
}

// Returned by every move or edit that needs a current record and has none.
const StoreStatus noCurrent =
    StoreStatus::failure(StoreError::NoCurrentRecord, QStringLiteral("No current record."));

} // namespace

Servers::Servers(const QString& fileName, Access access) : fileName_(fileName), access_(access)
{
    openStatus_ = access == Access::ReadOnly ? ServerFile::openReadOnly(fileName_, &db_)
                                             : ServerFile::open(fileName_, &db_);
    // Records are read only after a successful open. Otherwise the view stays empty and
    // openStatus_ says why.
    if (openStatus_.ok())
        load();
}

Servers::~Servers()
{
    // sqlite3_close accepts a null handle, so a view that never opened closes without harm.
    sqlite3_close(db_);
}

StoreStatus Servers::load()
{
    // The old snapshot is set aside so that a lock met while reading can put it back.
    const QList<ServerRecord> previous = std::exchange(records_, {});
    position_ = -1;
    if (!db_) {
        // A file that was locked when the view opened keeps showing the last snapshot. Any other
        // open failure leaves the view empty.
        if (openStatus_.error == StoreError::Locked)
            records_ = previous;
        return openStatus_;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql =
        QByteArray("SELECT ") + ServerFile::RecordColumns + " FROM Server ORDER BY ID";
    int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr);
    records_.reserve(previous.size()); // the file holds about as many as last time
    // Each row sets rc back to SQLITE_OK so the loop goes on. A full read ends with SQLITE_DONE.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        records_.append(ServerFile::recordFromRow(stmt));
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        // A busy or locked file is not an error in the data, so the snapshot from before this read
        // is put back.
        if (ServerFile::isLockCode(rc)) {
            records_ = previous; // as last read, until the lock is gone
            position_ = -1;
            return ServerFile::locked(fileName_);
        }
        // Any other read error leaves no records rather than a partial list.
        records_.clear();
        return StoreStatus::failure(StoreError::Failed,
                                    QStringLiteral("Could not read the servers from \"%1\": %2")
                                        .arg(fileName_, QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    // After a successful read the position is on the first record, or on none when the table is
    // empty. Side tables are read only after the rows.
    position_ = records_.isEmpty() ? -1 : 0;
    return loadTags();
}

StoreStatus Servers::loadTags()
{
    int rc = SQLITE_OK;
    // Each table is read only if the one before succeeded, so rc holds the first failure.
    tags_ = ServerTags::all(db_, &rc);
    if (rc == SQLITE_OK)
        parents_ = ServerParents::all(db_, &rc);
    if (rc == SQLITE_OK)
        maintenance_ = ServerMaintenance::all(db_, &rc);
    if (rc == SQLITE_OK) {
        // A server gets its stored host keys only when they were saved for the host and port it
        // resolves to now. A server whose host or port has changed since then gets none.
        const QHash<qint64, ServerHostKeys::Keys> keys = ServerHostKeys::all(db_, &rc);
        for (ServerRecord& record : records_) {
            const auto found = keys.constFind(record.id);
            if (found != keys.cend() &&
                found->hostPort ==
                    ServerHostKeys::hostPort(ResolveSshHost(record), ResolveSshPort(record)))
                record.hostKeys = found->fingerprints;
        }
    }
    if (rc == SQLITE_OK)
        return StoreStatus::success();
    // The records read by load stay in place here; only the side-table read reports the lock.
    if (ServerFile::isLockCode(rc))
        return ServerFile::locked(fileName_);
    return StoreStatus::failure(StoreError::Failed,
                                QStringLiteral("Could not read the servers' tags from \"%1\": %2")
                                    .arg(fileName_, QString::fromUtf8(sqlite3_errmsg(db_))));
}

StoreStatus Servers::Refresh()
{
    // Any pending edit is dropped first, because the buffer may no longer match the reloaded
    // records.
    CancelUpdate();
    // A file that was locked when the view opened may be free by now.
    if (!db_ && openStatus_.error == StoreError::Locked)
        openStatus_ = access_ == Access::ReadOnly ? ServerFile::openReadOnly(fileName_, &db_)
                                                  : ServerFile::open(fileName_, &db_);
    return load();
}

StoreStatus Servers::MoveFirst()
{
    if (records_.isEmpty()) {
        position_ = -1;
        return noCurrent;
    }
    position_ = 0;
    return StoreStatus::success();
}

void Servers::MoveNext()
{
    // Without a current record there is nowhere to go but the end, so that a
    // walk can never stand still.
    if (position_ < 0)
        position_ = records_.size();
    else if (position_ < records_.size())
        ++position_;
}

bool Servers::Eof() const
{
    // An empty table is at its end from the start, so no walk over it can spin.
    return records_.isEmpty() || position_ >= records_.size();
}

bool Servers::hasCurrent() const
{
    return position_ >= 0 && position_ < records_.size();
}

bool Servers::FindFirst(const QString& domain)
{
    // Records are compared with an exact, case-sensitive match in ID order, so the first matching
    // ID wins.
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (records_[i].domain == domain) {
            position_ = i;
            return true;
        }
    }
    position_ = -1;
    return false;
}

const ServerRecord& Servers::currentRecord() const
{
    // The static empty record gives every field read an empty value when there is no current
    // record.
    static const ServerRecord none;
    return hasCurrent() ? records_[position_] : none;
}

ServerRecord Servers::current() const
{
    return currentRecord();
}

QString Servers::Domain() const
{
    return currentRecord().domain;
}

QString Servers::ServerHost() const
{
    return currentRecord().serverHost;
}

QString Servers::SSHPort() const
{
    return currentRecord().sshPort;
}

QByteArray Servers::ServerPassword() const
{
    return currentRecord().serverPassword;
}

QString Servers::RAID_Status() const
{
    return currentRecord().raidStatus;
}

StoreStatus Servers::AddNew()
{
    // A view whose file did not open cannot add, and it reports the reason it failed to open.
    if (!db_)
        return openStatus_;
    editMode_ = EditMode::Adding;
    buffer_ = ServerRecord{};
    return StoreStatus::success();
}

StoreStatus Servers::Edit()
{
    if (!hasCurrent())
        return noCurrent;
    editMode_ = EditMode::Editing;
    // The copy keeps the record's id, which updateBuffer uses to find the row again.
    buffer_ = records_[position_];
    return StoreStatus::success();
}

void Servers::CancelUpdate()
{
    editMode_ = EditMode::None;
    buffer_ = ServerRecord{};
}

StoreStatus Servers::writeFailure(const WriteTransaction::Outcome& failed) const
{
    // A unique or primary-key failure is reported as a duplicate domain. Every other failure gets
    // the general save message.
    if (failed.rc == SQLITE_CONSTRAINT_UNIQUE || failed.rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        return StoreStatus::failure(StoreError::DuplicateKey,
                                    QStringLiteral("Another server already has this domain."));
    return WriteTransaction::failure(fileName_, failed,
                                     QStringLiteral("The change to the servers"));
}

StoreStatus Servers::insertBuffer()
{
    qint64 id = 0;
    // The lambda runs inside the write transaction and passes the new row's id out through the
    // captured id.
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_,
                                    "INSERT INTO Server (Domain, ServerHost, SSHPort, "
                                    "ServerPassword, RAID_Status) VALUES (?, ?, ?, ?, ?)",
                                    -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            bindRecord(stmt, buffer_);
            rc = sqlite3_step(stmt);
        }
        // The outcome is taken before finalize, so its message is SQLite's error for the step
        // itself.
        const WriteTransaction::Outcome inserted = WriteTransaction::outcome(db_, rc);
        sqlite3_finalize(stmt);
        id = sqlite3_last_insert_rowid(db_);
        return inserted;
    });
    if (!saved.ok())
        return writeFailure(saved);
    // The saved record gets its assigned ID and is added to the end of the snapshot. The side
    // tables are not reloaded.
    buffer_.id = id;
    records_.append(buffer_);
    // The position stays where it was before AddNew, not on the new record.
    return StoreStatus::success();
}

StoreStatus Servers::updateBuffer()
{
    // The record edited is found by its key, wherever the position went meanwhile.
    const auto edited = std::find_if(records_.begin(), records_.end(),
                                     [this](const ServerRecord& r) { return r.id == buffer_.id; });
    // If the record is no longer in the snapshot, original is empty. Then every field that differs
    // from empty is written, and the history rename is skipped.
    const ServerRecord original = edited != records_.end() ? *edited : ServerRecord{};

    // Only the fields this edit changed are written, so that a view loaded
    // before another view's save does not put that save's other fields back.
    QStringList assignments;
    if (buffer_.domain != original.domain)
        assignments << QStringLiteral("Domain = :domain");
    if (buffer_.serverHost != original.serverHost)
        assignments << QStringLiteral("ServerHost = :host");
    if (buffer_.sshPort != original.sshPort)
        assignments << QStringLiteral("SSHPort = :port");
    if (buffer_.serverPassword != original.serverPassword)
        assignments << QStringLiteral("ServerPassword = :password");
    if (buffer_.raidStatus != original.raidStatus)
        assignments << QStringLiteral("RAID_Status = :raid");
    if (assignments.isEmpty())
        assignments << QStringLiteral("ID = ID"); // still tells whether the record exists
    // For example, when only the host changed, the statement becomes "UPDATE Server SET ServerHost
    // = :host WHERE ID = :id".
    const QByteArray sql =
        QStringLiteral("UPDATE Server SET %1 WHERE ID = :id").arg(assignments.join(", ")).toUtf8();

    int changed = 0;
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            // The index is 0 for a name that is not in the statement, so only the changed fields
            // are bound.
            const auto bind = [stmt](const char* name) {
                return sqlite3_bind_parameter_index(stmt, name);
            };
            if (int i = bind(":domain"))
                bindText(stmt, i, buffer_.domain);
            if (int i = bind(":host"))
                bindText(stmt, i, buffer_.serverHost);
            if (int i = bind(":port"))
                bindText(stmt, i, buffer_.sshPort);
            if (int i = bind(":password"))
                bindBytes(stmt, i, buffer_.serverPassword);
            if (int i = bind(":raid"))
                bindText(stmt, i, buffer_.raidStatus);
            sqlite3_bind_int64(stmt, bind(":id"), buffer_.id);
            rc = sqlite3_step(stmt);
        }
        const WriteTransaction::Outcome updated = WriteTransaction::outcome(db_, rc);
        sqlite3_finalize(stmt);
        // A failed update returns here, before the history rename, and the transaction rolls back.
        if (!updated.ok())
            return updated;
        // The number of rows the UPDATE changed. It is 0 when no row has this ID.
        changed = sqlite3_changes(db_);
        // The server's history follows it to its new domain.
        if (changed > 0 && !original.domain.isEmpty())
            return WriteTransaction::outcome(
                db_, HistoryTables::renameServer(db_, original.domain, buffer_.domain));
        return updated;
    });
    if (!saved.ok())
        return writeFailure(saved);
    // A zero count means another view deleted the row after this one loaded it. The failure
    // message names the old domain.
    if (changed == 0)
        return StoreStatus::failure(
            StoreError::Failed,
            QStringLiteral("The server \"%1\" is no longer in the file.").arg(original.domain));
    // The host keys are kept for a host and port: a server moved elsewhere
    // has none, as the file reads it, until an import gives it some.
    if (ServerHostKeys::hostPort(ResolveSshHost(buffer_), ResolveSshPort(buffer_)) !=
        ServerHostKeys::hostPort(ResolveSshHost(original), ResolveSshPort(original)))
        buffer_.hostKeys.clear();
    // The snapshot takes the saved fields only when the record is still in it.
    if (edited != records_.end())
        *edited = buffer_;
    return StoreStatus::success();
}

StoreStatus Servers::Update()
{
    if (editMode_ == EditMode::None)
        return StoreStatus::failure(StoreError::Failed, QStringLiteral("Nothing to save."));
    // A domain made only of spaces is refused before any write, and the edit stays pending.
    if (buffer_.domain.trimmed().isEmpty())
        return StoreStatus::failure(StoreError::Failed, QStringLiteral("A server needs a domain."));
    const StoreStatus status = editMode_ == EditMode::Adding ? insertBuffer() : updateBuffer();
    // Only a successful save ends the edit. On failure the edit mode and buffer stay as they were.
    if (status.ok())
        CancelUpdate();
    return status; // a refused save stays pending with everything in the buffer
}

StoreStatus Servers::Delete()
{
    if (!hasCurrent())
        return noCurrent;
    // A pending edit is dropped before the current record is deleted.
    CancelUpdate();
    // The reference stays valid through the transaction, because records_ is not changed until the
    // write succeeds.
    const ServerRecord& removed = records_[position_];
    // The row goes first, then the server's rows in each side table, then its history. The first
    // failure stops the work, and the whole delete rolls back.
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, "DELETE FROM Server WHERE ID = ?", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(stmt, 1, removed.id);
            rc = sqlite3_step(stmt);
        }
        const WriteTransaction::Outcome deleted = WriteTransaction::outcome(db_, rc);
        sqlite3_finalize(stmt);
        if (!deleted.ok())
            return deleted;
        // Its tags go with it.
        if (const int tags = ServerTags::removeServer(db_, removed.id); tags != SQLITE_OK)
            return WriteTransaction::outcome(db_, tags);
        // It is nobody's parent any more.
        if (const int parents = ServerParents::removeServer(db_, removed.id); parents != SQLITE_OK)
            return WriteTransaction::outcome(db_, parents);
        // Its maintenance windows go with it.
        if (const int windows = ServerMaintenance::removeServer(db_, removed.id);
            windows != SQLITE_OK)
            return WriteTransaction::outcome(db_, windows);
        // Its trusted host keys go with it.
        if (const int keys = ServerHostKeys::removeServer(db_, removed.id); keys != SQLITE_OK)
            return WriteTransaction::outcome(db_, keys);
        // Its history and acknowledgement go with it.
        return WriteTransaction::outcome(
            db_, HistoryTables::removeServer(db_, removed.id, removed.domain));
    });
    if (!saved.ok())
        return writeFailure(saved);
    // The record leaves the snapshot only after the commit succeeds.
    records_.removeAt(position_);
    position_ = -1; // the deleted record was current; there is none now
    return StoreStatus::success();
}

StoreStatus Servers::setParent(qint64 serverId, qint64 parentId)
{
    if (!db_)
        return openStatus_;
    // An id that is not in the snapshot gives an empty domain. The result is used only in the
    // refusal message.
    const auto domainOf = [this](qint64 id) {
        for (const ServerRecord& record : std::as_const(records_)) {
            if (record.id == id)
                return record.domain;
        }
        return QString();
    };
    // A parentId of 0 clears the parent, so the loop check is skipped. The check uses parents_ as
    // last loaded, not the file.
    if (parentId != 0 && Parents::wouldLoop(parents_, serverId, parentId))
        return StoreStatus::failure(
            StoreError::Failed,
            QStringLiteral("%1 cannot be the parent of %2: %2 is already on %1's way (a parent "
                           "chain may not loop).")
                .arg(domainOf(parentId), domainOf(serverId)));
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        return WriteTransaction::outcome(db_, ServerParents::set(db_, serverId, parentId));
    });
    if (!saved.ok())
        return WriteTransaction::failure(fileName_, saved, QStringLiteral("The parent"));
    // parents_ and the other side-table data are read again from the file; records_ is not.
    return loadTags();
}

QStringList Servers::tagsOf(qint64 serverId) const
{
    // A server with no tags, or an unknown id, gives an empty list.
    return tags_.value(serverId);
}

StoreStatus Servers::changeTags(const QList<qint64>& serverIds, const QStringList& add,
                                const QStringList& remove)
{
    if (!db_)
        return openStatus_;
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        // All servers change in one transaction. The first failing server stops the work, and
        // every server's change rolls back.
        for (const qint64 id : serverIds)
            if (const int rc = ServerTags::change(db_, id, add, remove); rc != SQLITE_OK)
                return WriteTransaction::outcome(db_, rc);
        // A default Outcome has rc 0, which counts as success.
        return WriteTransaction::Outcome{};
    });
    if (!saved.ok())
        return WriteTransaction::failure(fileName_, saved, QStringLiteral("The tags"));
    return loadTags();
}

StoreStatus Servers::addMaintenance(const QList<MaintenanceWindow>& windows)
{
    if (!db_)
        return openStatus_;
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        // Each window is stored in turn. The first failure stops the loop, and every window added
        // so far is rolled back.
        for (const MaintenanceWindow& window : windows)
            if (const int rc = ServerMaintenance::add(db_, window); rc != SQLITE_OK)
                return WriteTransaction::outcome(db_, rc);
        return WriteTransaction::Outcome{};
    });
    if (!saved.ok())
        return WriteTransaction::failure(fileName_, saved, QStringLiteral("The maintenance"));
    return loadTags();
}

StoreStatus Servers::endMaintenance(const QList<qint64>& serverIds, const QDateTime& now,
                                    int* ended)
{
    if (!db_)
        return openStatus_;
    int total = 0;
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        total = 0;
        // Totals across servers. For example, one server with 1 window ended and another with 2
        // give 3.
        for (const qint64 id : serverIds) {
            int count = 0;
            if (const int rc = ServerMaintenance::end(db_, id, now, &count); rc != SQLITE_OK)
                return WriteTransaction::outcome(db_, rc);
            total += count;
        }
        return WriteTransaction::Outcome{};
    });
    if (!saved.ok())
        return WriteTransaction::failure(fileName_, saved, QStringLiteral("The maintenance"));
    // The count is written only after a successful commit, and only when a pointer was given.
    if (ended)
        *ended = total;
    return loadTags();
}
