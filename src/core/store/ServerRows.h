#pragma once

#include <QtGlobal>

struct sqlite3;

// What the tables of our own beside Server share: each is keyed by the
// server's row (Server.ID) and made only when first written, so a file may
// lack any of them.
namespace ServerRows
{

// Whether the file has the table; rc, when given, gets SQLite's result.
bool tableExists(sqlite3* db, const char* table, int* rc = nullptr);

// Runs one statement with the server's ID as ?1 (and other as ?2 when the
// statement has it). An SQLite result code, SQLITE_OK when it went through.
int run(sqlite3* db, const char* sql, qint64 serverId, qint64 other = 0);

// Inside the caller's write transaction: every row of the server in the
// table goes ("DELETE FROM table WHERE ServerID = ?"); nothing to do without
// the table.
int removeServer(sqlite3* db, const char* table, qint64 serverId);

} // namespace ServerRows
