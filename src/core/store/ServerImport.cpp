/*
 * Imports server entries into the servers file and exports its servers as CSV. run checks the
 * entries and works out whether to write. It then asks for trusted host keys once per distinct
 * host and port, and opens the file read-write, read-only or not at all. apply compares the
 * accepted entries with the stored domains and, when writing, inserts or updates rows, tags and
 * host keys inside one WriteTransaction::run. The Summary is filled as apply goes, and its lists
 * are emptied again when the write fails. exportCsv reads every Server row with its tags and
 * builds the CSV text.
 */
#include "store/ServerImport.h"

#include "rules/ServerCsv.h"
#include "store/Passwords.h"
#include "store/ServerFile.h"
#include "store/ServerHostKeys.h"
#include "store/ServerTags.h"
#include "store/WriteTransaction.h"

#include <QFileInfo>
#include <QHash>
#include <sqlite3.h>
#include <utility>

namespace ServerImport
{

namespace
{

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
// this returns, before the statement is stepped.
void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Converts to the password code page, then scrambles; exportCsv reads a stored password back by
// applying ScramblePassword again before passwordFromCodePage.
QByteArray storedPassword(const QString& plain)
{
    return ScramblePassword(passwordToCodePage(plain));
}

// Domain -> ID of every stored server.
int storedDomains(sqlite3* db, QHash<QString, qint64>* domains)
{
    // A failed prepare leaves stmt null and rc set, so the loop is skipped and finalize has
    // nothing to free.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT ID, Domain FROM Server", -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        domains->insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                              sqlite3_column_bytes(stmt, 1)),
            sqlite3_column_int64(stmt, 0));
        // Each row sets rc back to SQLITE_OK so the loop condition steps again; the last step's
        // SQLITE_DONE becomes SQLITE_OK on return.
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Reuses the one statement apply prepared, so the reset ends the previous entry's step before all
// four values are bound again; RAID_Status is given as an empty text by that statement.
int insert(sqlite3* db, sqlite3_stmt* stmt, const ServerEntry& entry, qint64* id)
{
    sqlite3_reset(stmt);
    bindText(stmt, 1, entry.domain);
    bindText(stmt, 2, entry.host);
    bindText(stmt, 3, entry.port);
    const QByteArray password = storedPassword(entry.password);
    sqlite3_bind_blob(stmt, 4, password.constData(), int(password.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    *id = sqlite3_last_insert_rowid(db);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int update(sqlite3* db, qint64 id, const ServerEntry& entry)
{
    // Only fields the entry gave are assigned, and an empty password keeps the stored one; for an
    // entry that gave only its host the statement is UPDATE Server SET ServerHost = :host WHERE ID
    // = :id.
    QStringList assignments;
    if (entry.hostGiven)
        assignments << QStringLiteral("ServerHost = :host");
    if (entry.portGiven)
        assignments << QStringLiteral("SSHPort = :port");
    if (!entry.password.isEmpty())
        assignments << QStringLiteral("ServerPassword = :password");
    // With nothing given no statement is run; apply may still set the entry's tags afterwards.
    if (assignments.isEmpty())
        return SQLITE_OK;
    const QByteArray sql =
        QStringLiteral("UPDATE Server SET %1 WHERE ID = :id").arg(assignments.join(", ")).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        // Parameters are found by name because the set of assignments varies; an index of 0 means
        // that field is not in this statement, so it is not bound.
        if (int i = sqlite3_bind_parameter_index(stmt, ":host"))
            bindText(stmt, i, entry.host);
        if (int i = sqlite3_bind_parameter_index(stmt, ":port"))
            bindText(stmt, i, entry.port);
        const QByteArray password = storedPassword(entry.password);
        if (int i = sqlite3_bind_parameter_index(stmt, ":password"))
            sqlite3_bind_blob(stmt, i, password.constData(), int(password.size()),
                              SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, sqlite3_bind_parameter_index(stmt, ":id"), id);
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The host and port a client of the entry's server connects to.
std::pair<QString, QString> connectsTo(const ServerEntry& entry)
{
    // A temporary record sends the entry through the same ResolveSshHost and ResolveSshPort that
    // ServerLookup::hostKeys uses, so the host:port the keys are stored under is the one a later
    // lookup asks for.
    ServerRecord record;
    record.domain = entry.domain;
    record.serverHost = entry.host;
    record.sshPort = entry.port;
    return {ResolveSshHost(record), ResolveSshPort(record)};
}

// The key under which trustedKeys collected the entry's keys and under which takeHostKeys stores
// them.
QString hostPortOf(const ServerEntry& entry)
{
    const auto [host, port] = connectsTo(entry);
    return ServerHostKeys::hostPort(host, port);
}

// The trusted keys of every host and port of the entries, by "host:port",
// found before the write begins, so that no lock is held while they are
// looked up.
QHash<QString, QStringList> trustedKeys(const QList<ServerEntry>& entries, const Options& options)
{
    QHash<QString, QStringList> keys;
    // Without a hostKeys callback the map stays empty and apply never calls takeHostKeys.
    if (!options.hostKeys)
        return keys;
    for (const ServerEntry& entry : entries) {
        const auto [host, port] = connectsTo(entry);
        const QString where = ServerHostKeys::hostPort(host, port);
        // Entries sharing a host and port ask the callback once; the first answer serves them all,
        // an empty list included.
        if (!keys.contains(where))
            keys.insert(where, options.hostKeys(host, port));
    }
    return keys;
}

// The trusted keys of the server's host and port, kept for it when written.
int takeHostKeys(sqlite3* db, qint64 id, const ServerEntry& entry,
                 const QHash<QString, QStringList>& known, bool write, Summary* summary)
{
    const QString where = hostPortOf(entry);
    const QStringList keys = known.value(where);
    // An empty list is listed as missing yet is still passed to ServerHostKeys::set when writing,
    // so the server's keys become none.
    if (keys.isEmpty())
        summary->keysMissing << QStringLiteral("%1 (%2)").arg(entry.domain, where);
    else
        summary->keysTaken << entry.domain;
    return write ? ServerHostKeys::set(db, id, where, keys) : SQLITE_OK;
}

// Sorts the checked entries into added, updated and skipped against the
// stored domains, and writes them when write is set.
int apply(sqlite3* db, const QList<ServerEntry>& accepted, const Options& options,
          const QHash<QString, QStringList>& known, bool write, Summary* summary)
{
    // With no db (a dry run on a file that does not exist) stored stays empty and every accepted
    // entry is listed as added.
    QHash<QString, qint64> stored;
    if (db) {
        if (const int rc = storedDomains(db, &stored); rc != SQLITE_OK)
            return rc;
    }
    sqlite3_stmt* insertStmt = nullptr;
    if (write) {
        // ServerTags::Schema runs first so the tag table exists before any ServerTags call below;
        // the insert statement is prepared once and reused for every new entry.
        int rc = sqlite3_exec(db, ServerTags::Schema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db,
                                    "INSERT INTO Server (Domain, ServerHost, SSHPort, "
                                    "ServerPassword, RAID_Status) VALUES (?, ?, ?, ?, '')",
                                    -1, &insertStmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    int rc = SQLITE_OK;
    for (const ServerEntry& entry : accepted) {
        const auto found = stored.constFind(entry.domain);
        qint64 id = 0;
        // A domain not stored is added; its tags go through ServerTags::change with an empty
        // second list.
        if (found == stored.cend()) {
            summary->added << entry.domain;
            if (write && (rc = insert(db, insertStmt, entry, &id)) == SQLITE_OK)
                rc = ServerTags::change(db, id, entry.tags, {});
        } else if (options.update) {
            summary->updated << entry.domain;
            id = *found;
            if (write && (rc = update(db, *found, entry)) == SQLITE_OK && entry.tagsGiven)
                rc = ServerTags::set(db, *found, entry.tags);
        } else {
            summary->skipped << entry.domain;
            // Skipped entries take no host keys and appear in neither keysTaken nor keysMissing.
            continue;
        }
        // An entry is listed in the summary before its write; the first failing step stops the
        // loop, and run then clears those lists.
        if (rc == SQLITE_OK && options.hostKeys)
            rc = takeHostKeys(db, id, entry, known, write, summary);
        if (rc != SQLITE_OK)
            break;
    }
    // sqlite3_finalize on a null statement, as when not writing, is a no-op.
    sqlite3_finalize(insertStmt);
    return rc;
}

} // namespace

// Lines come in a fixed order: added, updated, skipped, rejected, one host-key line naming all
// keysTaken domains, one line per keysMissing entry, then the totals.
QString Summary::text() const
{
    QString text;
    for (const QString& domain : added)
        text += QStringLiteral("added %1\n").arg(domain);
    for (const QString& domain : updated)
        text += QStringLiteral("updated %1\n").arg(domain);
    for (const QString& domain : skipped)
        text += QStringLiteral("skipped %1: already in the servers file\n").arg(domain);
    for (const EntryRejection& rejection : rejected) {
        QString domain = rejection.domain;
        // The reason says what is wrong with it; the name is shown on one line.
        domain.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
        // The parenthesised domain is left out for a rejection without one, giving just the origin
        // and the reason.
        text += QStringLiteral("rejected %1%2: %3\n")
                    .arg(rejection.origin,
                         domain.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(domain),
                         rejection.reason);
    }
    if (!keysTaken.isEmpty())
        text += QStringLiteral("host keys to trust taken for %1\n").arg(keysTaken.join(", "));
    for (const QString& server : keysMissing)
        text += QStringLiteral("still to be trusted: %1, whose host and port have no key in the "
                               "known_hosts file\n")
                    .arg(server);
    text += QStringLiteral("%1 added, %2 updated, %3 skipped, %4 rejected.")
                .arg(added.size())
                .arg(updated.size())
                .arg(skipped.size())
                .arg(rejected.size());
    return text;
}

StoreStatus run(const QString& fileName, const QList<ServerEntry>& entries,
                const QList<EntryRejection>& unreadable, const Options& options, Summary* summary)
{
    *summary = Summary{};
    // Rejections from reading and from checking are merged, so one rejected entry from either
    // source blocks the write unless skipRejected is set.
    CheckedEntries checked = checkEntries(entries);
    summary->rejected = unreadable + checked.rejected;
    // With one rejection and skipRejected off, write is false and the run only previews against
    // the file, opened read-only.
    const bool write = !options.dryRun && (summary->rejected.isEmpty() || options.skipRejected);
    const QHash<QString, QStringList> known = trustedKeys(checked.accepted, options);

    sqlite3* db = nullptr;
    StoreStatus status;
    // A dry run on a missing file opens nothing and leaves db null, which apply handles by
    // treating every entry as new.
    if (write || QFileInfo::exists(fileName))
        status = write ? ServerFile::open(fileName, &db) : ServerFile::openReadOnly(fileName, &db);
    if (!status.ok()) {
        sqlite3_close(db);
        return status;
    }
    if (!write) {
        // Without writing, apply only fills the summary; the outcome of its rc decides whether a
        // read error is reported.
        const int rc = apply(db, checked.accepted, options, known, false, summary);
        const WriteTransaction::Outcome read = WriteTransaction::outcome(db, rc);
        sqlite3_close(db);
        return read.ok() ? StoreStatus::success()
                         : WriteTransaction::failure(fileName, read, QStringLiteral("The import"));
    }
    const WriteTransaction::Outcome saved = WriteTransaction::run(db, [&] {
        // apply fills a fresh Summary, which then replaces the caller's whole, with the earlier
        // rejections copied in, so the result holds what this apply counted.
        Summary planned;
        const int rc = apply(db, checked.accepted, options, known, true, &planned);
        planned.rejected = summary->rejected;
        *summary = planned;
        return WriteTransaction::outcome(db, rc);
    });
    sqlite3_close(db);
    // On failure nothing was stored, so the lists of what was done are emptied while the
    // rejections stay.
    if (!saved.ok()) {
        summary->added.clear();
        summary->updated.clear();
        summary->skipped.clear();
        summary->keysTaken.clear();
        summary->keysMissing.clear();
        return WriteTransaction::failure(fileName, saved, QStringLiteral("The import"));
    }
    // written stays false when every entry was skipped, even though the transaction ran.
    summary->written = !summary->added.isEmpty() || !summary->updated.isEmpty();
    return StoreStatus::success();
}

StoreStatus exportCsv(const QString& fileName, bool withPasswords, QByteArray* csv)
{
    sqlite3* db = nullptr;
    // On a failed open the handle is still closed before the status is returned.
    StoreStatus status = ServerFile::openReadOnly(fileName, &db);
    if (!status.ok()) {
        sqlite3_close(db);
        return status;
    }
    int rc = SQLITE_OK;
    // Tags are read first; if that fails the Server query is never prepared and the failure is
    // reported below.
    const QHash<qint64, QStringList> tags = ServerTags::all(db, &rc);
    // The header matches the import's columns, with password only when withPasswords is set.
    QString text =
        ServerCsv::row(withPasswords ? QStringList{"domain", "host", "port", "password", "tags"}
                                     : QStringList{"domain", "host", "port", "tags"});
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql =
        QByteArray("SELECT ") + ServerFile::RecordColumns + " FROM Server ORDER BY ID";
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const ServerRecord record = ServerFile::recordFromRow(stmt);
        QStringList fields{record.domain, record.serverHost, record.sshPort};
        if (withPasswords)
            fields << passwordFromCodePage(ScramblePassword(record.serverPassword));
        // A server's tags are joined by single spaces into one field; a server without tags gets
        // an empty field.
        fields << tags.value(record.id).join(u' ');
        text += ServerCsv::row(fields);
        // Set back to SQLITE_OK so the loop steps again; the final SQLITE_DONE ends it.
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    // The error message is read before the handle is closed; a lock code gives the locked status
    // instead, and csv still receives the rows read so far.
    if (rc != SQLITE_DONE && rc != SQLITE_OK)
        status = ServerFile::isLockCode(rc)
                     ? ServerFile::locked(fileName)
                     : StoreStatus::failure(StoreError::Failed,
                                            QStringLiteral("Could not read the servers: %1")
                                                .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_close(db);
    *csv = text.toUtf8();
    return status;
}

} // namespace ServerImport
