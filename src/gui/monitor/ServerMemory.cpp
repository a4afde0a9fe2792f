/*
 * Keeps the window's memory of each shown server and turns finished checks into history rows and
 * queued news. showServers rebuilds the lookup tables from the list and reloads the history, so it
 * has to run before checks or cells refer to the new rows. checkFinished writes to the history and
 * the tracker and queues state changes in pending_. takeNews filters that queue and hands it out.
 * cycleEnded lets the history close its cycle first, then takes the news and the tray summary.
 */
#include "monitor/ServerMemory.h"

#include <algorithm>

ServerMemory::ServerMemory(const QString& fileName, ServerHistory::Clock clock, qint64 cycleMs)
    : history_(fileName, std::move(clock), cycleMs)
{
}

void ServerMemory::showServers(const QList<ShownServer>& servers)
{
    servers_ = servers;
    ids_.clear();
    ids_.reserve(servers.size());
    domains_.clear();
    domains_.reserve(servers.size());
    rows_.clear();
    rows_.reserve(servers.size());
    hosts_.clear();
    hosts_.reserve(servers.size());
    tags_.clear();
    parents_.clear();
    for (const ShownServer& server : servers) {
        ids_ << server.id;
        domains_.insert(server.id, server.domain);
        // Rows are counted from 1: ids_ already holds the server when its size is read, so the
        // first server gets 1 and rowOf's 0 can mean "not shown".
        rows_.insert(server.id, int(ids_.size()));
        // An empty host falls back to the domain, so every change carries a place to reach the
        // server.
        hosts_.insert(server.id, server.host.isEmpty() ? server.domain : server.host);
        if (!server.tags.isEmpty())
            tags_.insert(server.id, server.tags);
        if (server.parent != 0)
            parents_.insert(server.id, server.parent);
    }
    // Runs after the tables are rebuilt: reload writes what was queued and then reads every
    // server's past again, so the lookups below see the file as it now is.
    history_.reload();
    // A server no longer in the file starts afresh should its row come back;
    // a renamed one keeps its last check.
    tracker_.keepOnly(QSet<ServerId>(ids_.cbegin(), ids_.cend()));
    // What is still to be told goes under the name the server has now.
    pending_.removeIf(
        [this](const StateChange& change) { return !domains_.contains(change.server); });
    for (StateChange& change : pending_)
        change.domain = domains_.value(change.server);
    shown_.clear();
}

void ServerMemory::cellWritten(ServerId server, int col, const CellVerdict& verdict)
{
    shown_.write(server, col, verdict);
}

ServerMemory::CheckEnd ServerMemory::checkFinished(ServerId server, const CheckVerdict& verdict)
{
    CheckEnd end;
    // A check that learnt nothing returns an empty before and no ended acknowledgement, and
    // touches neither the tracker nor the flap counts.
    if (verdict.kind == CheckKind::NotChecked)
        return end;
    // The first check since the start is compared with the state stored before it.
    const bool first = !tracker_.knows(server);
    // A copy taken before checkEnded, which may update the history's own record; the durations
    // below are measured from the state before this check.
    const ServerPast past = history_.past(server);
    const std::optional<ServerState> stored = stateOfPast(past);
    // Seeding lets the tracker compare the first check with the state stored in the last run, not
    // with nothing.
    if (first && stored)
        tracker_.seed(server, *stored);
    end.before = history_.checkEnded(server, verdict);
    QList<StateChange> changes =
        tracker_.record(server, domains_.value(server), stateOfCheck(verdict));
    const qint64 now = history_.now();
    for (StateChange& change : changes) {
        change.server = server;
        change.host = hosts_.value(server);
        change.at = now;
        // Picks the aspect the change concerns; any other kind gets an empty KnownState, whose
        // since of 0 sets no previousForMs.
        const KnownState& was =
            change.kind == StateChange::WentOffline || change.kind == StateChange::BackOnline
                ? past.status
            : change.kind == StateChange::RaidDirty || change.kind == StateChange::RaidClean
                ? past.raid
            : change.kind == StateChange::BackupFailed || change.kind == StateChange::BackupGood
                ? past.backup
                : KnownState{};
        // For example, since 1000 and now 61000 give previousForMs 60000.
        if (was.since > 0)
            change.previousForMs = now - was.since;
        // Only a return from offline gets the text of how long it was down, taken from the status
        // before this check.
        if (change.kind == StateChange::BackOnline && end.before.state == HistoryState::Offline &&
            end.before.since > 0)
            change.detail = durationText(now - end.before.since);
        if (first)
            change.lastSeenOtherwise = history_.lastWatchedBefore();
    }
    // A server that flaps tells that it does, and when it stops; nothing between.
    Flapping::State& flap = flaps_[server];
    const Flapping::Change flapped = Flapping::record(flap, severity(verdict));
    // The flap share rounded, e.g. 37.6 becomes "38%".
    const QString share = QString::number(qRound(flap.percent)) + QLatin1Char('%');
    // A start or end of flapping replaces every change of this check with one notice; while
    // flapping goes on, the changes are dropped.
    if (flapped == Flapping::Change::Started)
        changes = {{domains_.value(server), StateChange::FlappingStarted, share}};
    else if (flapped == Flapping::Change::Ended)
        changes = {{domains_.value(server), StateChange::FlappingStopped, share}};
    else if (flap.flapping)
        changes.clear();
    if (flap.flapping)
        flappingNow_.insert(server);
    else
        flappingNow_.remove(server);
    // Needed again because the replacement notices are made without server, host or time.
    for (StateChange& change : changes) {
        change.server = server;
        change.host = hosts_.value(server);
        change.at = now;
    }
    pending_ += changes;
    // Reads the cells as written so far, so the verdict's cells must already have been passed to
    // cellWritten.
    if (history_.acknowledgement(server) && !shown_.hasProblem(server)) {
        history_.endAcknowledgement(server, QStringLiteral("recovered"));
        end.acknowledgementEnded = true;
    }
    return end;
}

QString ServerMemory::offlineParent(ServerId server) const
{
    const ServerId parent = parents_.value(server);
    // Parent 0 means none; the domain is given only while the tracker holds the parent offline.
    return parent != 0 && tracker_.offline(parent) ? domains_.value(parent) : QString();
}

ServerMemory::News ServerMemory::takeNews()
{
    const QSet<ServerId> acknowledged = history_.acknowledged();
    // An acknowledged problem is known, a server in maintenance expected to
    // have some: their servers send nothing.
    pending_.removeIf([&](const StateChange& change) {
        return acknowledged.contains(change.server) || maintenance_.contains(change.server);
    });
    // Behind an offline parent, a child's going offline is the parent's news.
    pending_.removeIf([this](const StateChange& change) {
        // The dropped child is remembered in untold_, and its later BackOnline is dropped only
        // then, removing it, so the pair stays silent together.
        if (change.kind == StateChange::WentOffline && !offlineParent(change.server).isEmpty()) {
            untold_.insert(change.server);
            return true;
        }
        return change.kind == StateChange::BackOnline && untold_.remove(change.server);
    });
    // Each parent's offline children, counted in one pass over the links
    // when a server went offline, not once per server that did.
    const bool wentOffline = std::any_of(pending_.cbegin(), pending_.cend(), [](const auto& c) {
        return c.kind == StateChange::WentOffline;
    });
    QHash<ServerId, int> offlineChildren;
    // parents_ maps child to parent, so each offline child adds one to its parent's count.
    for (auto it = parents_.cbegin(); wentOffline && it != parents_.cend(); ++it) {
        if (tracker_.offline(it.key()))
            ++offlineChildren[it.value()];
    }
    for (StateChange& change : pending_) {
        if (change.kind == StateChange::WentOffline)
            change.behind += offlineChildren.value(change.server);
    }
    News news{notificationsFor(pending_), commandEventsFor(pending_)};
    pending_.clear();
    return news;
}

ServerMemory::CycleEnd ServerMemory::cycleEnded()
{
    CycleEnd end;
    // The history ends expired acknowledgements first, so takeNews and summary already treat those
    // servers as no longer acknowledged.
    end.acknowledgementsEnded = history_.cycleEnded();
    News news = takeNews();
    end.notifications = std::move(news.notifications);
    end.commandEvents = std::move(news.commandEvents);
    end.summary = summary();
    return end;
}

TraySummary ServerMemory::summary() const
{
    TraySummary summary = shown_.summary(ids_.size(), history_.acknowledged(), inMaintenance());
    // flappingNow_ can keep servers removed from the grid; only shown ones are counted.
    const auto flappers = std::count_if(flappingNow_.cbegin(), flappingNow_.cend(),
                                        [this](ServerId id) { return domains_.contains(id); });
    if (flappers > 0)
        summary.toolTip += QStringLiteral("\nFlapping: %1").arg(flappers);
    return summary;
}

QSet<ServerId> ServerMemory::setMaintenance(const QHash<ServerId, MaintenancePeriod>& periods)
{
    QSet<ServerId> changed;
    for (auto it = periods.cbegin(); it != periods.cend(); ++it) {
        const auto was = maintenance_.constFind(it.key());
        // A maintenance event is written for a new period or a changed end; a changed comment
        // alone only marks the server as changed.
        if (was == maintenance_.cend() || was->end != it->end)
            history_.maintenanceStarted(
                it.key(), maintenanceDetail(it->end.toMSecsSinceEpoch(), it->comment));
        if (was == maintenance_.cend() || was->end != it->end || was->comment != it->comment)
            changed.insert(it.key());
    }
    // Periods missing from the new set have ended.
    for (auto it = maintenance_.cbegin(); it != maintenance_.cend(); ++it) {
        if (periods.contains(it.key()))
            continue;
        changed.insert(it.key());
        // A server no longer shown has no history left to write to.
        if (domains_.contains(it.key()))
            history_.maintenanceEnded(it.key());
    }
    // Replaced after both passes, which compare against the old periods.
    maintenance_ = periods;
    return changed;
}

QSet<ServerId> ServerMemory::inMaintenance() const
{
    QSet<ServerId> servers;
    for (auto it = maintenance_.cbegin(); it != maintenance_.cend(); ++it)
        servers.insert(it.key());
    return servers;
}
