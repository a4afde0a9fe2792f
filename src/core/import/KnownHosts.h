#pragma once

#include <QString>
#include <QStringList>

// The host keys an OpenSSH known_hosts file gives for a host and port, found
// by OpenSSH itself (`ssh-keygen -l -F NAME -f FILE`, which reads hashed
// names and "[host]:port" entries as ssh does), as SHA-256 fingerprints in
// the form plink's -hostkey takes. Revoked keys and certificate authorities
// are never taken.
namespace KnownHosts
{

// Why the file cannot serve (missing, unreadable), or empty.
QString fileProblem(const QString& path);

QStringList fingerprints(const QString& path, const QString& host, const QString& port);

} // namespace KnownHosts
