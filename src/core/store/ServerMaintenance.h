#pragma once

#include "rules/MaintenanceRules.h"

#include <QDateTime>
#include <QList>

struct sqlite3;

// The servers' planned maintenance windows, in the table ServerMaintenance
// keyed by the server's row (Server.ID), so that a rename keeps them and a
// removal takes them along. One row per server and window: a window set for
// several servers or a tag is stored once for each server it covered when it
// was set. A one-off window keeps its start and end as UTC instants in
// ISO 8601 ("2026-05-01T10:00:00Z"); a weekly one its local times of day
// ("02:00") with Weekly the days it starts on (bit 0 Monday to bit 6 Sunday;
// NULL for a one-off window). The table is made when a window is first
// written; a file without it reads as one without maintenance, and Server is
// never changed.
namespace ServerMaintenance
{

extern const char* const Schema; // CREATE TABLE IF NOT EXISTS ServerMaintenance ...

// Every window; rc gets SQLite's result.
QList<MaintenanceWindow> all(sqlite3* db, int* rc);

// Inside the caller's write transaction: stores the window. An SQLite result code.
int add(sqlite3* db, const MaintenanceWindow& window);

// Inside the caller's write transaction: ends the server's maintenance at
// now. A one-off window in force ends now (its start stays, for the record),
// one still to come and every weekly window are removed. *ended (if given)
// counts the windows that were in force or to come. An SQLite result code.
int end(sqlite3* db, qint64 serverId, const QDateTime& now, int* ended = nullptr);

// Inside the caller's write transaction: a removed server's windows go with it.
int removeServer(sqlite3* db, qint64 serverId);

} // namespace ServerMaintenance
