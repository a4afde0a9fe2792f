#pragma once

// A year of history in a servers file, as a year of cycles would leave it:
// rows spread evenly over the year, round after round over the servers, each
// server's status alternating from round to round, and every server's last
// state. Every server was offline last; with halfOnline the odd servers (by
// row) were online, so a cycle that finds all offline changes half of them.

#include "history/HistoryStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <sqlite3.h>

namespace history_seed
{

inline bool exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "history seed: %s\n", error);
    sqlite3_free(error);
    return false;
}

// Servers 1..servers by row, rows of history ending at now (ms since the epoch).
inline bool seed(const QString& file, int servers, qint64 rows, qint64 now, bool halfOnline)
{
    const qint64 year = 365LL * 86400000;
    {
        HistoryStore store(file); // the tables, as the first flush makes them
        store.markObserved(now - year, now - 1000);
        if (!store.flush().ok())
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const QByteArray n = QByteArray::number(servers);
    const QByteArray rounds = QByteArray::number((rows + servers - 1) / servers);
    const bool made =
        exec(db, "BEGIN") &&
        exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     QByteArray::number(rows - 1) +
                     ") INSERT INTO ServerEvent (ServerID, At, Aspect, State, Detail) SELECT 1 + "
                     "i % " +
                     n + ", " + QByteArray::number(now - year) + " + i * " +
                     QByteArray::number(year / rows) + ", 'status', CASE (i / " + n + " + " +
                     rounds + " - 1 + " + (halfOnline ? "i % " + n : QByteArray("1")) +
                     ") % 2 WHEN 0 THEN 'online' ELSE 'offline' END, '' FROM n") &&
        exec(db, "INSERT OR REPLACE INTO ServerLastState SELECT ServerID, Aspect, State, max(At) "
                 "FROM ServerEvent GROUP BY ServerID, Aspect") &&
        exec(db, "COMMIT");
    sqlite3_close(db);
    return made;
}

} // namespace history_seed
