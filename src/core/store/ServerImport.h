#pragma once

#include "rules/ServerEntry.h"
#include "store/StoreStatus.h"

#include <QString>
#include <QStringList>
#include <functional>

// Servers read from a file, brought into the servers file in one write: all
// of them or none.
namespace ServerImport
{

struct Options {
    bool update = false;       // a domain already stored takes the file's host, port, tags
                               // and (when given) password; else it is skipped
    bool dryRun = false;       // says what would happen, writes nothing
    bool skipRejected = false; // the rest is written even when some entries were rejected
    // When set: the trusted host keys (SHA-256 fingerprints) for a host and
    // port, as a known_hosts file gives them; each added or updated server
    // takes those of its host and port, and one without any is listed as
    // still to be trusted.
    std::function<QStringList(const QString& host, const QString& port)> hostKeys;
};

struct Summary {
    QStringList added;   // domains
    QStringList updated; // domains
    QStringList skipped; // domains already stored, left as they are
    QList<EntryRejection> rejected;
    QStringList keysTaken;   // domains given host keys (Options::hostKeys)
    QStringList keysMissing; // "domain (host:port)" without a key to trust
    bool written = false;    // the file was changed

    // One line each, then the totals, as the command line prints them and
    // the window's preview shows them.
    QString text() const;
};

// Checks the entries, compares them with the file and, unless it is a dry
// run or some entry was rejected (and the rest is not asked for), writes the
// new and updated servers with their tags in one transaction. A new server's
// password is stored in the form the add/edit dialog stores it; an update
// never touches the RAID reference. A missing file is created (0600) unless
// it is a dry run, which then reads it as empty. On a failed write nothing
// was written and the status says why (StoreError::Locked for a lock).
StoreStatus run(const QString& fileName, const QList<ServerEntry>& entries,
                const QList<EntryRejection>& unreadable, const Options& options, Summary* summary);

// The servers of the file as CSV in the import's format (domain, host, port,
// tags; password only when asked for, in plain text), in table order.
StoreStatus exportCsv(const QString& fileName, bool withPasswords, QByteArray* csv);

} // namespace ServerImport
