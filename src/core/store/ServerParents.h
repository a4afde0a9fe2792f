#pragma once

#include <QHash>

struct sqlite3;

// Each server's parent (the server it is reached through), in the table
// ServerParent keyed by the server's row (Server.ID). The table is made when
// a parent is first set; a file without it reads as one without parents.
namespace ServerParents
{

// Every server's parent, by Server.ID; rc gets SQLite's result.
QHash<qint64, qint64> all(sqlite3* db, int* rc);

// Inside the caller's write transaction: the server's parent becomes parent
// (0: none). An SQLite result code.
int set(sqlite3* db, qint64 serverId, qint64 parentId);

// Inside the caller's write transaction: a removed server loses its parent,
// and its children lose theirs.
int removeServer(sqlite3* db, qint64 serverId);

} // namespace ServerParents
