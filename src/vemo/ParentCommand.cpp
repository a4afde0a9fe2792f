/*
 * Sets or clears the server through which another one is reached, in the current folder's servers
 * file, without a display. It opens the file once and resolves both domains to row ids. It refuses
 * a name not in the file, then retries setParent while another program holds the lock.
 */
#include "ParentCommand.h"

#include "LockPatience.h"
#include "store/Servers.h"

#include <cstdio>

namespace
{

// The row of the server named, 0 when the file has none of that name.
qint64 idOf(Servers& servers, const QString& domain)
{
    // 0 stands for no row here, and is passed on to setParent as "no parent".
    return servers.FindFirst(domain) ? servers.current().id : 0;
}

} // namespace

int runParent(const QString& domain, const QString& parent)
{
    Servers servers(QString::fromLatin1(ServerFile::DefaultName));
    if (!servers.openStatus().ok()) {
        std::fprintf(stderr, "vemo: %s\n", qPrintable(servers.openStatus().message));
        return 1;
    }
    const qint64 child = idOf(servers, domain);
    // An empty parent stays 0 and skips the unknown-name check below, which clears the server's
    // parent.
    const qint64 through = parent.isEmpty() ? 0 : idOf(servers, parent);
    for (const auto& [id, name] : {std::pair{child, domain}, std::pair{through, parent}}) {
        if (id == 0 && !name.isEmpty()) {
            std::fprintf(stderr, "vemo: there is no server \"%s\" in the servers file.\n",
                         qPrintable(name));
            return 1;
        }
    }
    // Unlike the maintenance command, every retry reuses the one open Servers view.
    const StoreStatus status = withLockPatience([&] { return servers.setParent(child, through); });
    if (!status.ok()) {
        std::fprintf(stderr, "vemo: %s\n", qPrintable(status.message));
        return 1;
    }
    if (through == 0)
        std::printf("%s is reached through no other server now.\n", qPrintable(domain));
    else
        std::printf("%s is reached through %s now.\n", qPrintable(domain), qPrintable(parent));
    return 0;
}
