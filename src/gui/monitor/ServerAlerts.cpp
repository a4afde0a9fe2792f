/*
 * Turns finished checks into alerts. stateOfCheck, or stateOfPast when seeding a tracker, reduces
 * a check to a ServerState; StateTracker::record compares it with the last state kept per server
 * and returns StateChange values. An offline check carries the last known RAID, backup and arrays
 * forward, so those are compared across the offline gap, and array changes read from mdstat
 * replace the RAID Dirty/Clean changes of the same check. notificationsFor and commandEventsFor
 * turn a list of changes into one notification or command event each, or into one summary when
 * there are more than BurstSize.
 */
#include "monitor/ServerAlerts.h"

#include <QDateTime>
#include <algorithm>

namespace
{

// The array's name: the summary's first word.
QString arrayName(const StateChange& change)
{
    // E.g. a detail "md0: degraded" gives "md0": first space-separated word, then the part before
    // its first colon.
    return change.detail.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
}

QString changeLine(const StateChange& change)
{
    // The headline that follows "domain: " in a notification.
    switch (change.kind) {
    case StateChange::ArrayDegraded:
        return QStringLiteral("RAID %1 degraded").arg(arrayName(change));
    case StateChange::MemberLost:
        return QStringLiteral("RAID %1 lost a member").arg(arrayName(change));
    case StateChange::RebuildFinished:
        return QStringLiteral("RAID %1 whole again").arg(arrayName(change));
    case StateChange::WentOffline:
        // E.g. behind 3 gives "<Offline text> (3 servers behind it)"; behind 0 gives the bare
        // offline text.
        return change.behind > 0
                   ? CellText::Offline +
                         QStringLiteral(" (%1 behind it)")
                             .arg(change.behind == 1
                                      ? QStringLiteral("1 server")
                                      : QStringLiteral("%1 servers").arg(change.behind))
                   : CellText::Offline;
    case StateChange::FlappingStarted:
        return QStringLiteral("Flapping");
    case StateChange::FlappingStopped:
        return QStringLiteral("Steady again");
    case StateChange::BackOnline:
        return change.detail.isEmpty() ? QStringLiteral("Online again")
                                       : QStringLiteral("Online again after ") + change.detail;
    case StateChange::RaidDirty:
        return QStringLiteral("RAID ") + CellText::Dirty;
    case StateChange::RaidClean:
        return QStringLiteral("RAID Clean again");
    case StateChange::BackupFailed:
        return QStringLiteral("Backup failed");
    case StateChange::BackupGood:
        return QStringLiteral("Backup good again");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString changeBody(const StateChange& change)
{
    // The notification body; array changes and an offline reason use the detail as it stands.
    switch (change.kind) {
    case StateChange::WentOffline:
        return change.detail.isEmpty() ? QStringLiteral("The server does not answer.")
                                       : change.detail;
    case StateChange::BackOnline:
        return QStringLiteral("The server answers again.");
    case StateChange::RaidDirty:
        return QStringLiteral("/proc/mdstat differs from the accepted RAID state.");
    case StateChange::RaidClean:
        return QStringLiteral("/proc/mdstat matches the accepted RAID state again.");
    case StateChange::BackupFailed:
    case StateChange::BackupGood:
        return QStringLiteral("Backup report: ") + change.detail;
    case StateChange::ArrayDegraded:
    case StateChange::MemberLost:
    case StateChange::RebuildFinished:
        return change.detail;
    case StateChange::FlappingStarted:
        return QStringLiteral("Its state changed in %1 of its last checks; its notifications "
                              "wait until it is steady.")
            .arg(change.detail);
    case StateChange::FlappingStopped:
        return QStringLiteral("Its state is steady again (%1 changed); its notifications go "
                              "out again.")
            .arg(change.detail);
    }
    return {};
}

// A change found by the first check after a start: since when the server was
// not seen otherwise.
QString lastSeenText(const StateChange& change)
{
    // Zero or less means no earlier stored time is known, and nothing is added.
    if (change.lastSeenOtherwise <= 0)
        return {};
    return QStringLiteral(" (last seen otherwise before this start, %1)")
        .arg(QDateTime::fromMSecsSinceEpoch(change.lastSeenOtherwise)
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// How the arrays changed between two checks that read them: one that became
// critical (degraded, or not assembled), one that lost a member while
// degraded or failed one (a spare), one that needed a look and is whole again.
void compareArrays(QList<StateChange>& changes, const QString& domain, const Mdstat& before,
                   const Mdstat& now)
{
    // Arrays are matched by name; one only in before is not reported. Each array gives at most one
    // change, the first branch that holds. A new array counts as was Ok, so it reports only if it
    // is Critical. E.g. active 2 to 1 going from Warning to Critical is ArrayDegraded; the same
    // drop while already Critical is MemberLost. A missing active count counts as 0.
    for (const MdArray& array : now.arrays) {
        const auto previous = std::find_if(before.arrays.begin(), before.arrays.end(),
                                           [&](const MdArray& a) { return a.name == array.name; });
        const QString line = mdArraySummary(array);
        const Level level = mdArrayLevel(array);
        const Level was = previous == before.arrays.end() ? Level::Ok : mdArrayLevel(*previous);
        if (was < Level::Critical && level == Level::Critical)
            changes.append({domain, StateChange::ArrayDegraded, line});
        else if (previous != before.arrays.end() &&
                 (array.active.value_or(0) < previous->active.value_or(0) ||
                  array.failedMembers().size() > previous->failedMembers().size()))
            changes.append({domain, StateChange::MemberLost, line});
        else if (was > Level::Ok && level == Level::Ok && !array.scrubbing())
            changes.append({domain, StateChange::RebuildFinished, line});
    }
}

// A level change from ok to critical, or back; anything else on either side is none.
void compare(QList<StateChange>& changes, const QString& domain, Level before, Level now,
             StateChange::Kind worse, StateChange::Kind better, const QString& detail)
{
    // Only Ok to Critical and back count; None or any other level on either side gives no change.
    if (before == Level::Ok && now == Level::Critical)
        changes.append({domain, worse, detail});
    else if (before == Level::Critical && now == Level::Ok)
        changes.append({domain, better, detail});
}

} // namespace

ServerState stateOfCheck(const CheckVerdict& verdict)
{
    // An offline state keeps only its reason; RAID and backup stay None and md stays empty.
    ServerState state;
    state.online = verdict.online;
    if (!state.online) {
        state.reason = verdict.reason;
        return state;
    }
    state.raid = verdict.cells.raid.level;
    state.md = verdict.md;
    state.backup = verdict.cells.backup.level;
    // The backup time is kept only when the backup has a verdict.
    if (state.backup != Level::None)
        state.backupTime = verdict.cells.backup.text.trimmed();
    return state;
}

std::optional<ServerState> stateOfPast(const ServerPast& past)
{
    // No stored status means nothing to seed with.
    if (past.status.state.isEmpty())
        return std::nullopt;
    ServerState state;
    state.online = past.status.state == HistoryState::Online;
    const QString& raid = past.raid.state;
    // Dirty maps to Critical and Clean to Ok, anything else to None; md stays empty, so the first
    // check after seeding makes no array comparison.
    state.raid = raid == HistoryState::Dirty   ? Level::Critical
                 : raid == HistoryState::Clean ? Level::Ok
                                               : Level::None;
    const QString& backup = past.backup.state;
    state.backup = backup == HistoryState::Failed ? Level::Critical
                   : backup == HistoryState::Good ? Level::Ok
                                                  : Level::None;
    return state;
}

QList<StateChange> StateTracker::record(ServerId server, const QString& domain,
                                        const ServerState& state)
{
    const auto previous = last_.constFind(server);
    // A server's first record only stores its state and reports nothing.
    if (previous == last_.constEnd()) {
        last_.insert(server, state);
        return {};
    }
    ServerState before = *previous;
    ServerState now = state;
    // Copying before's md too makes an offline check's array comparison find no difference.
    if (!now.online) {
        // Nothing was learnt about RAID and backup: the last known state stays.
        now.raid = before.raid;
        now.backup = before.backup;
        now.backupTime = before.backupTime;
        now.md = before.md;
    }

    QList<StateChange> changes;
    // Online and offline changes come first in the list, then RAID, backup and arrays.
    if (before.online && !now.online)
        changes.append({domain, StateChange::WentOffline, now.reason});
    else if (!before.online && now.online)
        changes.append({domain, StateChange::BackOnline, {}});
    compare(changes, domain, before.raid, now.raid, StateChange::RaidDirty, StateChange::RaidClean,
            {});
    compare(changes, domain, before.backup, now.backup, StateChange::BackupFailed,
            StateChange::BackupGood, now.backupTime);
    if (before.md && now.md) {
        const qsizetype known = changes.size();
        compareArrays(changes, domain, *before.md, *now.md);
        // What the arrays say names the array and the member: it stands for
        // the reference's DIRTY!!! or Clean of the same check.
        if (changes.size() > known)
            changes.removeIf([](const StateChange& change) {
                return change.kind == StateChange::RaidDirty ||
                       change.kind == StateChange::RaidClean;
            });
    }
    // The stored state includes the carried-forward fields, so the next check compares with the
    // last known RAID and backup.
    last_.insert(server, now);
    return changes;
}

void StateTracker::keepOnly(const QSet<ServerId>& servers)
{
    // Erasing through the iterator keeps the loop valid while removing entries.
    for (auto it = last_.begin(); it != last_.end();) {
        if (servers.contains(it.key()))
            ++it;
        else
            it = last_.erase(it);
    }
}

QList<Notification> notificationsFor(const QList<StateChange>& changes)
{
    QList<Notification> notifications;
    // Up to BurstSize changes give one notification each. E.g. 6 changes give one "6 changes…"
    // notification whose body has one line per change, urgent if any one is an alarm.
    if (changes.size() <= BurstSize) {
        for (const StateChange& change : changes)
            notifications.append({change.domain + QStringLiteral(": ") + changeLine(change),
                                  changeBody(change) + lastSeenText(change), change.isAlarm()});
        return notifications;
    }
    QStringList lines;
    bool urgent = false;
    for (const StateChange& change : changes) {
        lines << change.domain + QStringLiteral(": ") + changeLine(change) + lastSeenText(change);
        urgent = urgent || change.isAlarm();
    }
    notifications.append(
        {QStringLiteral("%1 changes in the last check of the servers").arg(changes.size()),
         lines.join(QLatin1Char('\n')), urgent});
    return notifications;
}

namespace
{

QString eventName(StateChange::Kind kind)
{
    switch (kind) {
    case StateChange::WentOffline:
        return QStringLiteral("offline");
    case StateChange::BackOnline:
        return QStringLiteral("online");
    case StateChange::RaidDirty:
        return QStringLiteral("raid-dirty");
    case StateChange::RaidClean:
        return QStringLiteral("raid-clean");
    case StateChange::BackupFailed:
        return QStringLiteral("backup-failed");
    case StateChange::BackupGood:
        return QStringLiteral("backup-good");
    case StateChange::ArrayDegraded:
        return QStringLiteral("array-degraded");
    case StateChange::MemberLost:
        return QStringLiteral("array-member-lost");
    case StateChange::RebuildFinished:
        return QStringLiteral("array-whole");
    case StateChange::FlappingStarted:
        return QStringLiteral("flapping");
    case StateChange::FlappingStopped:
        return QStringLiteral("flapping-stopped");
    }
    return {};
}

} // namespace

QList<NotifyEvent> commandEventsFor(const QList<StateChange>& changes)
{
    // The notifications come from the same BurstSize rule, so notifications[i] belongs to
    // changes[i], and a burst has only notifications[0].
    const QList<Notification> notifications = notificationsFor(changes);
    QList<NotifyEvent> events;
    if (changes.size() > BurstSize) {
        const bool alarm = std::any_of(changes.cbegin(), changes.cend(),
                                       [](const StateChange& c) { return c.isAlarm(); });
        // The summary event takes the latest change time; domain, host and previous duration stay
        // empty or 0.
        qint64 at = 0;
        for (const StateChange& change : changes)
            at = std::max(at, change.at);
        events.append({{},
                       {},
                       QStringLiteral("summary"),
                       alarm ? QStringLiteral("critical") : QStringLiteral("ok"),
                       notifications[0].summary + QLatin1Char('\n') + notifications[0].body,
                       at,
                       0});
        return events;
    }
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const StateChange& change = changes[i];
        events.append({change.domain, change.host, eventName(change.kind), change.levelName(),
                       notifications[i].summary + QLatin1Char('\n') + notifications[i].body,
                       change.at, change.previousForMs / 1000});
    }
    return events;
}

QString StateChange::levelName() const
{
    // Alarms are critical; of the rest only FlappingStarted is a warning, everything else ok.
    if (isAlarm())
        return QStringLiteral("critical");
    return kind == FlappingStarted ? QStringLiteral("warning") : QStringLiteral("ok");
}
