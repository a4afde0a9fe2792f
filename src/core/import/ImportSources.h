#pragma once

#include "rules/ServerEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>

// The files an import reads. Formats another tool defines are read through
// that tool: OpenSSH's client config through ssh -G, an Ansible inventory
// through ansible-inventory --list. Each tool runs with its arguments as a
// list, never through a shell, with the null device as its input and a time
// limit.
namespace ImportSources
{

enum class Format { Csv, SshConfig, Ansible };

struct Read {
    QList<ServerEntry> entries;
    QList<EntryRejection> rejected;
    QString fileProblem; // the file as a whole could not be read; nothing else counts then
};

// How long one run of ssh -G or ansible-inventory may take.
inline constexpr std::chrono::seconds ToolDeadline{60};

// A CSV file (see ServerCsv).
Read readCsv(const QString& path);

// Every Host alias of an OpenSSH client config without wildcards or
// negation, from the file and the files it Includes, each becoming a server
// named by the alias with the host name and port that `ssh -G -F FILE ALIAS`
// prints. ssh -G only evaluates the config: it connects nowhere.
Read readSshConfig(const QString& path);

// The Host aliases of an OpenSSH client config and of the files it Includes
// (relative names are taken from ~/.ssh, as ssh takes them), in file order.
QStringList sshConfigAliases(const QString& path);

// The hosts of an Ansible inventory (INI or YAML) as ansible-inventory
// --list resolves them: each host by its inventory name, with ansible_host
// and ansible_port, and tagged with every group it belongs to (directly or
// through a child group) but all and ungrouped.
Read readAnsible(const QString& path);

Read read(Format format, const QString& path);

} // namespace ImportSources
