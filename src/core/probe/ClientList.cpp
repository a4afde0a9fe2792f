#include "probe/ClientList.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace
{

bool isWithin(const QObject* object, const QObject* within)
{
    for (; object; object = object->parent()) {
        if (object == within)
            return true;
    }
    return false;
}

} // namespace

WaitedClient* ClientList::add()
{
    WaitedClient* client = clients_.emplace_back(std::make_unique<WaitedClient>()).get();
    client->serial = ++lastSerial_;
    return client;
}

WaitedClient* ClientList::find(quint64 serial) const
{
    const auto found = std::find_if(clients_.begin(), clients_.end(), [serial](const auto& client) {
        return client->serial == serial;
    });
    return found == clients_.end() ? nullptr : found->get();
}

std::unique_ptr<WaitedClient> ClientList::take(WaitedClient* client)
{
    const auto found = std::find_if(clients_.begin(), clients_.end(),
                                    [client](const auto& owned) { return owned.get() == client; });
    if (found == clients_.end())
        return nullptr;
    std::unique_ptr<WaitedClient> owned = std::move(*found);
    clients_.erase(found);
    return owned;
}

std::vector<std::unique_ptr<WaitedClient>> ClientList::takeAll()
{
    std::vector<std::unique_ptr<WaitedClient>> all = std::move(clients_);
    clients_.clear();
    return all;
}

bool ClientList::anyStarting() const
{
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& client) { return client->starting; });
}

bool ClientList::writes(const QString& outputFile) const
{
    return std::any_of(clients_.begin(), clients_.end(), [&outputFile](const auto& client) {
        return client->outputFile == outputFile;
    });
}

QList<qint64> ClientList::runningPids(const QObject* within) const
{
    QList<qint64> pids;
    pids.reserve(clients_.size());
    for (const auto& client : clients_) {
        if (!client->starting && !client->ended && client->process->state() == QProcess::Running &&
            (!within || isWithin(client->context.data(), within)))
            pids << client->process->processId();
    }
    return pids;
}

QList<WaitedClient*> ClientList::named(const QString& text) const
{
    QList<WaitedClient*> found;
    for (const auto& client : clients_) {
        if (!client->ended &&
            QFileInfo(client->programName).fileName().contains(text, Qt::CaseInsensitive))
            found << client.get();
    }
    return found;
}
