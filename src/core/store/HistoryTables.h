#pragma once

#include <QString>

struct sqlite3;

// The tables the monitor keeps beside Server, each keyed by the server's row
// (Server.ID), so that a rename touches Server alone: the changes of each
// server's verdicts in the order they were written, each server's last state
// per aspect, the times the monitor was watching, and acknowledged problems.
// Server is never touched, so a reader that knows only Server reads the file
// as before.
namespace HistoryTables
{

// Makes the tables where they are missing, and moves what an older version
// kept by domain (ServerHistory, ServerAcknowledgement) onto the rows of
// Server, in write order; rows of domains no longer in Server are dropped with
// the old tables. Run inside a write transaction. An SQLite result code.
int ensure(sqlite3* db);
// Whether the file still holds the older, domain-keyed tables.
bool needsUpgrade(sqlite3* db);
// Whether the file has the tables at all.
bool exist(sqlite3* db);

// A server's removal takes its history, last states and acknowledgement
// along, in the caller's transaction. An SQLite result code.
int removeServer(sqlite3* db, qint64 id, const QString& domain);
// A rename needs nothing of the tables keyed by row; a file not yet upgraded
// has its older rows follow the domain. An SQLite result code.
int renameServer(sqlite3* db, const QString& from, const QString& to);

} // namespace HistoryTables
