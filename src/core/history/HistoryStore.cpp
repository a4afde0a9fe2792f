/*
 * Keeps a monitoring history in SQLite. Each write is queued as statements plus values, and flush
 * replays the whole queue in one write transaction, clearing the queue only when that transaction
 * succeeds. enqueue bounds the queue by dropping old writes whose key a later write repeats. load
 * and read open the file lazily and upgrade old tables first. They return nothing while the tables
 * do not exist, whereas flush creates them.
 */
#include "history/HistoryStore.h"

#include "store/HistoryTables.h"
#include "store/ServerFile.h"
#include "store/WriteTransaction.h"

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <sqlite3.h>

namespace
{

// sqlite3_bind_parameter_count gives the highest ?N a statement uses, so only that many values
// bind. For example, the ServerLastState upsert, whose highest is ?4, leaves append's fifth value,
// Detail, unbound.
void bind(sqlite3_stmt* stmt, const QVariantList& values)
{
    // A statement of a write may use fewer of its values than another.
    const int used = std::min(int(values.size()), sqlite3_bind_parameter_count(stmt));
    for (int i = 0; i < used; ++i) {
        const QVariant& value = values[i];
        if (value.isNull())
            sqlite3_bind_null(stmt, i + 1);
        else if (value.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(stmt, i + 1, value.toLongLong());
        else {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, because text is destroyed at the end of
            // this pass.
            sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
}

QString column(sqlite3_stmt* stmt, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
}

// Reads every row of a statement whose preparation gave rc; SQLITE_DONE
// when all were read.
int eachRow(int rc, sqlite3_stmt* stmt, const std::function<void()>& row)
{
    // A failed preparation's code comes back without stepping, so callers only compare the result
    // with SQLITE_DONE, and finalizing the null stmt then does nothing.
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        row();
    return rc;
}

} // namespace

HistoryStore::HistoryStore(const QString& fileName, std::chrono::milliseconds lockWait)
    : fileName_(fileName), lockWait_(lockWait)
{
}

HistoryStore::~HistoryStore()
{
    sqlite3_close(db_);
}

// Codes that mean another program holds the file become ServerFile's locked status; any other code
// gives a failure naming the file's absolute path and SQLite's last message.
StoreStatus HistoryStore::failure(int rc) const
{
    if (ServerFile::isLockCode(rc))
        return ServerFile::locked(fileName_);
    return StoreStatus::failure(
        StoreError::Failed,
        QStringLiteral("The history in \"%1\" could not be read: %2")
            .arg(QFileInfo(fileName_).absoluteFilePath(), QString::fromUtf8(sqlite3_errmsg(db_))));
}

StoreStatus HistoryStore::ensureOpen()
{
    if (db_)
        return StoreStatus::success();
    const StoreStatus opened = ServerFile::open(fileName_, &db_);
    if (opened.ok())
        sqlite3_busy_timeout(db_, int(lockWait_.count()));
    return opened;
}

StoreStatus HistoryStore::upgradeIfNeeded()
{
    // A file that needs no upgrade is not written to by load or read.
    if (!HistoryTables::needsUpgrade(db_))
        return StoreStatus::success();
    const WriteTransaction::Outcome upgraded = WriteTransaction::run(
        db_, [this] { return WriteTransaction::outcome(db_, HistoryTables::ensure(db_)); });
    return upgraded.ok()
               ? StoreStatus::success()
               : WriteTransaction::failure(fileName_, upgraded, QStringLiteral("The history"));
}

// The three queries run in turn and stop at the first failure; because *loaded is reset first, a
// later failure leaves whatever the earlier queries filled in.
StoreStatus HistoryStore::load(Loaded* loaded)
{
    *loaded = {};
    StoreStatus opened = ensureOpen();
    if (opened.ok())
        opened = upgradeIfNeeded();
    if (!opened.ok())
        return opened;
    if (!HistoryTables::exist(db_))
        return StoreStatus::success(); // a file without the tables yet
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT ServerID, Aspect, State, Since FROM ServerLastState",
                                -1, &stmt, nullptr);
    rc = eachRow(rc, stmt, [&] {
        // Rows whose Aspect aspectFromName does not recognise are skipped.
        if (const auto aspect = aspectFromName(column(stmt, 1)))
            loaded->past[sqlite3_column_int64(stmt, 0)].of(*aspect) = {
                column(stmt, 2), sqlite3_column_int64(stmt, 3)};
    });
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return failure(rc);
    rc = sqlite3_prepare_v2(db_, "SELECT ServerID, Since, Until, Comment FROM ServerAck", -1, &stmt,
                            nullptr);
    rc = eachRow(rc, stmt, [&] {
        Acknowledgement a{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                          std::nullopt, column(stmt, 3)};
        // A NULL Until leaves until empty, meaning an acknowledgement with no end.
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
            a.until = sqlite3_column_int64(stmt, 2);
        loaded->acknowledgements.insert(a.server, a);
    });
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return failure(rc);
    rc = sqlite3_prepare_v2(db_, "SELECT max(LastSeen) FROM MonitorRun", -1, &stmt, nullptr);
    // On an empty MonitorRun, max still returns one NULL row, which reads as 0.
    rc = eachRow(rc, stmt, [&] { loaded->lastWatched = sqlite3_column_int64(stmt, 0); });
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? StoreStatus::success() : failure(rc);
}

void HistoryStore::enqueue(QByteArray key, QList<const char*> sql, QVariantList values)
{
    queue_.append({std::move(key), std::move(sql), std::move(values)});
    // The 50001st write triggers mergeOldest; if few writes are superseded, for instance because
    // most have no key, the queue stays above MaxQueued.
    if (queue_.size() > MaxQueued)
        mergeOldest();
}

void HistoryStore::mergeOldest()
{
    // The last write of each key; an older one of the same key is superseded.
    QHash<QByteArray, qsizetype> last;
    // last maps each non-empty key to the position of that key's newest write.
    for (qsizetype i = 0; i < queue_.size(); ++i) {
        if (!queue_[i].key.isEmpty())
            last.insert(queue_[i].key, i);
    }
    // The oldest quarter of the bound goes, where a later write stands for it.
    qsizetype toGo = MaxQueued / 4;
    qsizetype i = 0;
    // Working from the oldest, removes keyed writes that are not their key's newest until
    // MaxQueued / 4 (12500) are gone, keeping the rest in order. at is each write's position
    // before removal, which matches the positions in last. A removed event write loses both of its
    // statements, including its ServerEvent row.
    queue_.removeIf([&](const Write& write) {
        const qsizetype at = i++;
        if (toGo == 0 || write.key.isEmpty() || last.value(write.key) == at)
            return false;
        --toGo;
        ++merged_;
        return true;
    });
}

// values follow ?1..?5: server, time, aspect name, state, detail. The key is the server number, a
// colon and the aspect name, so a later change of the same pair supersedes this one; the upsert
// reuses ?2 as Since.
void HistoryStore::append(const HistoryEvent& e)
{
    const QVariantList values{QVariant::fromValue(e.server), QVariant::fromValue(e.at),
                              aspectName(e.aspect), e.state, e.detail};
    const char* insert = "INSERT INTO ServerEvent (ServerID, At, Aspect, State, Detail) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)";
    // Acknowledgements and maintenance windows have no last state of their own.
    if (e.aspect == HistoryAspect::Acknowledgement || e.aspect == HistoryAspect::Maintenance) {
        enqueue({}, {insert}, values);
        return;
    }
    // The server's last state, so that a start reads one row per server.
    enqueue(QByteArray::number(e.server) + ':' + aspectName(e.aspect).toLatin1(),
            {insert, "INSERT INTO ServerLastState (ServerID, Aspect, State, Since) "
                     "VALUES (?1, ?3, ?4, ?2) ON CONFLICT (ServerID, Aspect) DO UPDATE SET "
                     "State = excluded.State, Since = excluded.Since"},
            values);
}

// "ack:" keys are shared with removeAcknowledgement, so the newest save or removal for a server
// supersedes older queued ones; a missing until binds as NULL.
void HistoryStore::saveAcknowledgement(const Acknowledgement& a)
{
    enqueue("ack:" + QByteArray::number(a.server),
            {"INSERT OR REPLACE INTO ServerAck (ServerID, Since, Until, Comment) "
             "VALUES (?, ?, ?, ?)"},
            {QVariant::fromValue(a.server), QVariant::fromValue(a.since),
             a.until ? QVariant::fromValue(*a.until) : QVariant(), a.comment});
}

void HistoryStore::removeAcknowledgement(ServerId server)
{
    enqueue("ack:" + QByteArray::number(server), {"DELETE FROM ServerAck WHERE ServerID = ?"},
            {QVariant::fromValue(server)});
}

void HistoryStore::markObserved(qint64 started, qint64 now)
{
    // Repeated marks of one run share a key, so merging keeps only the newest LastSeen.
    enqueue("run:" + QByteArray::number(started),
            {"INSERT OR REPLACE INTO MonitorRun (Started, LastSeen) VALUES (?, ?)"},
            {QVariant::fromValue(started), QVariant::fromValue(now)});
}

// All prunes share one key, so a newer cut-off supersedes a queued older one. The second statement
// uses only ?1, so bind gives it just before.
void HistoryStore::prune(qint64 before)
{
    // By the time's index, a batch at a time: a year of history is never
    // scanned whole, and one flush never holds the file for long.
    enqueue("prune",
            {"DELETE FROM ServerEvent WHERE rowid IN (SELECT rowid FROM ServerEvent "
             "WHERE At < ?1 ORDER BY At LIMIT ?2)",
             "DELETE FROM MonitorRun WHERE LastSeen < ?1"},
            {QVariant::fromValue(before), QVariant::fromValue(qint64(PruneBatch))});
}

StoreStatus HistoryStore::flush()
{
    // An empty queue succeeds without opening the file.
    if (queue_.isEmpty())
        return StoreStatus::success();
    const StoreStatus opened = ensureOpen();
    if (!opened.ok())
        return opened;
    bool pruneFull = false;
    const WriteTransaction::Outcome saved = WriteTransaction::run(db_, [&] {
        // Ensuring the tables inside the transaction is what creates them at a file's first flush.
        WriteTransaction::Outcome step = WriteTransaction::outcome(db_, HistoryTables::ensure(db_));
        for (const Write& write : std::as_const(queue_)) {
            for (const char* sql : write.sql) {
                // After a failed step every remaining statement is skipped, and that failure
                // becomes the transaction's outcome.
                if (!step.ok())
                    break;
                sqlite3_stmt* stmt = nullptr;
                int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
                if (rc == SQLITE_OK) {
                    bind(stmt, write.values);
                    rc = sqlite3_step(stmt);
                }
                step = WriteTransaction::outcome(db_, rc);
                sqlite3_finalize(stmt);
                // Only the prune write's ServerEvent delete is counted: removing the full
                // PruneBatch of 20000 rows means older ones may remain. sqlite3_changes still
                // reports that statement after finalize.
                if (write.key == "prune" && sql == write.sql.first())
                    pruneFull = sqlite3_changes(db_) >= PruneBatch;
            }
        }
        return step;
    });
    if (!saved.ok()) // everything stays queued for the next flush
        return WriteTransaction::failure(fileName_, saved, QStringLiteral("The history"));
    // Queue, merge count and prune flag reset only here; a flush with no prune write clears
    // pruneUnfinished_.
    queue_.clear();
    merged_ = 0;
    pruneUnfinished_ = pruneFull;
    return StoreStatus::success();
}

StoreStatus HistoryStore::read(ServerId server, qint64 since, QList<HistoryEvent>* events,
                               QList<ObservedSpan>* observed)
{
    events->clear();
    observed->clear();
    StoreStatus opened = ensureOpen();
    if (opened.ok())
        opened = upgradeIfNeeded();
    if (!opened.ok())
        return opened;
    if (!HistoryTables::exist(db_))
        return StoreStatus::success(); // no tables yet: no history
    sqlite3_stmt* stmt = nullptr;
    // The period by the server's index, and each aspect's last row before it
    // (the state the period began in), all in the order they were written.
    int rc = sqlite3_prepare_v2(
        db_,
        "SELECT At, Aspect, State, Detail FROM ServerEvent WHERE rowid IN ("
        "SELECT rowid FROM ServerEvent WHERE ServerID = ?1 AND At >= ?2 UNION "
        "SELECT (SELECT rowid FROM ServerEvent e WHERE e.ServerID = ?1 AND e.Aspect = a.Aspect "
        "AND e.At < ?2 ORDER BY e.At DESC, e.rowid DESC LIMIT 1) FROM (SELECT 'status' AS Aspect "
        "UNION ALL SELECT 'raid' UNION ALL SELECT 'backup' UNION ALL SELECT 'acknowledgement') "
        "a) ORDER BY rowid",
        -1, &stmt, nullptr);
    // ?1 is the server and ?2 the start time; an aspect with no earlier row gives NULL, which
    // matches no rowid.
    if (rc == SQLITE_OK)
        bind(stmt, {QVariant::fromValue(server), QVariant::fromValue(since)});
    qint64 latest = 0;
    rc = eachRow(rc, stmt, [&] {
        // latest is a running maximum in rowid order, so times 100, 90, 120 read as 100, 100, 120.
        // A row skipped for its aspect still raises it.
        latest = std::max(latest, sqlite3_column_int64(stmt, 0));
        if (const auto aspect = aspectFromName(column(stmt, 1)))
            events->append({server, latest, *aspect, column(stmt, 2), column(stmt, 3)});
    });
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return failure(rc);
    // Returns runs whose LastSeen reaches into the period, including those that started before
    // since.
    rc = sqlite3_prepare_v2(db_,
                            "SELECT Started, LastSeen FROM MonitorRun WHERE LastSeen >= ? "
                            "ORDER BY Started",
                            -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        bind(stmt, {QVariant::fromValue(since)});
    rc = eachRow(rc, stmt, [&] {
        observed->append({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)});
    });
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? StoreStatus::success() : failure(rc);
}
