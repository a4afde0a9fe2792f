#include "ParentCommand.h"

#include "platform/QuitOnSignals.h"
#include "store/Servers.h"

#include <QThread>
#include <chrono>
#include <cstdio>

namespace
{

// How long the command waits for another program's lock on the servers file.
constexpr auto LockPatience = std::chrono::seconds(60);

// The row of the server named, 0 when the file has none of that name.
qint64 idOf(Servers& servers, const QString& domain)
{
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
    const qint64 through = parent.isEmpty() ? 0 : idOf(servers, parent);
    for (const auto& [id, name] : {std::pair{child, domain}, std::pair{through, parent}}) {
        if (id == 0 && !name.isEmpty()) {
            std::fprintf(stderr, "vemo: there is no server \"%s\" in the servers file.\n",
                         qPrintable(name));
            return 1;
        }
    }
    StoreStatus status;
    bool waitSaid = false;
    const auto giveUp = std::chrono::steady_clock::now() + LockPatience;
    while ((status = servers.setParent(child, through)).error == StoreError::Locked &&
           std::chrono::steady_clock::now() < giveUp && !terminationRequested()) {
        if (!waitSaid)
            std::fprintf(stderr, "vemo: %s Waiting for it...\n", qPrintable(status.message));
        waitSaid = true;
        QThread::msleep(ServerFile::LockRetry.count());
    }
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
