#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One row of the table Server. A missing value reads as an empty text.
struct ServerRecord {
    qint64 id = 0; // the row's key in the file; 0 for a record not yet saved
    QString domain;
    QString serverHost;
    QString sshPort;
    QByteArray serverPassword; // the scrambled single-byte codes, stored verbatim
    QString raidStatus;
    // Not a field of Server: the SHA-256 fingerprints of the host keys an
    // import took for this host and port from a trusted known_hosts file,
    // which the check's client is told to expect; empty: none.
    QStringList hostKeys;

    bool operator==(const ServerRecord&) const = default;
};
