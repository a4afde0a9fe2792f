/*
 * Builds server records for tests and saves them through the program's own Servers view, with
 * passwords already in their stored scrambled form, and checks a database file with SQLite's
 * integrity check.
 */
#include "support/ServerRecords.h"

#include "store/Servers.h"

#include <QFile>
#include <sqlite3.h>

QByteArray scrambledForm(const QString& plain)
{
    QByteArray codes = plain.toLatin1();
    // The key is the text's length, so "pw" (length 2) turns 0x70 and 0x77 into 0x72 and 0x75;
    // toLatin1 turns characters outside Latin-1 into '?' first.
    const auto key = static_cast<char>(codes.size());
    for (char& c : codes)
        c = static_cast<char>(c ^ key);
    return codes;
}

ServerRecord serverRecord(const QString& domain, const QString& host, const QString& port,
                          const QString& plain, const QString& raid)
{
    ServerRecord record;
    record.domain = domain;
    record.serverHost = host;
    record.sshPort = port;
    record.serverPassword = scrambledForm(plain);
    record.raidStatus = raid;
    return record;
}

StoreStatus addServer(Servers& view, const ServerRecord& record)
{
    const StoreStatus added = view.AddNew();
    if (!added.ok())
        return added;
    view.buffer() = record;
    // The record's id is cleared in the buffer, so the store gets no id copied from the record.
    view.buffer().id = 0;
    return view.Update();
}

bool addServers(const QList<ServerRecord>& records, const QString& fileName)
{
    Servers view(fileName);
    if (!view.openStatus().ok())
        return false;
    for (const ServerRecord& record : records) {
        if (!addServer(view, record).ok())
            return false;
    }
    return true;
}

QString integrityCheck(const QString& fileName)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QString verdict;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    else
        verdict = QString::fromUtf8(sqlite3_errmsg(db));
    // sqlite3_finalize and sqlite3_close do nothing when given null, so cleanup is the same on
    // every path.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return verdict;
}
