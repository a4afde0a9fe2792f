#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

// A server's tags, any number of them, in the table ServerTag keyed by the
// server's row (Server.ID). The table is made when a tag is first written;
// a file without it reads as one whose servers carry no tags.
namespace ServerTags
{

extern const char* const Schema; // CREATE TABLE IF NOT EXISTS ServerTag ...

// Every server's tags, in name order, by Server.ID; rc gets SQLite's result.
QHash<qint64, QStringList> all(sqlite3* db, int* rc);

// Inside the caller's write transaction: a server's tags become exactly tags.
// An SQLite result code.
int set(sqlite3* db, qint64 serverId, const QStringList& tags);

// Inside the caller's write transaction: adds and removes tags of one server.
int change(sqlite3* db, qint64 serverId, const QStringList& add, const QStringList& remove);

// Inside the caller's write transaction: a removed server's tags go with it.
int removeServer(sqlite3* db, qint64 serverId);

} // namespace ServerTags
