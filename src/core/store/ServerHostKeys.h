#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct sqlite3;

// The host keys an import took for a server from a known_hosts file the
// administrator trusts, as SHA-256 fingerprints ("SHA256:..."), in the table
// ServerHostKey keyed by the server's row (Server.ID), with the host and port
// ("host:port") they were given for. A check hands them to plink (-hostkey),
// which then accepts that server's key only when it is one of them, while
// the server's host and port are still those; otherwise PuTTY's own cache
// decides, as for a server without any. The table is made when first written.
namespace ServerHostKeys
{

extern const char* const Schema;

// "host:port" as the keys are kept for.
QString hostPort(const QString& host, const QString& port);

// Every server's fingerprints by Server.ID, each with the host:port they are
// for; rc gets SQLite's result.
struct Keys {
    QString hostPort;
    QStringList fingerprints;
};
QHash<qint64, Keys> all(sqlite3* db, int* rc);

// Inside the caller's write transaction: the server's keys become these.
int set(sqlite3* db, qint64 serverId, const QString& hostPort, const QStringList& fingerprints);

// Inside the caller's write transaction: a removed server's keys go with it.
int removeServer(sqlite3* db, qint64 serverId);

} // namespace ServerHostKeys
