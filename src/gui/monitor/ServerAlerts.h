#pragma once

#include "platform/NotifyCommand.h"
#include "probe/ServerCheck.h"
#include "rules/HistoryRules.h"
#include "rules/Mdstat.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What a finished check found of a server, as far as alerts go. Only ok and
// critical count: a RAID "Not Verified" and a backup without a report are
// neither good nor bad news.
struct ServerState {
    bool online = false;
    QString reason;             // why it is offline
    Level raid = Level::None;   // the RAID verdict's level
    Level backup = Level::None; // the backup verdict's level
    QString backupTime;         // the Backup cell's text, trimmed
    std::optional<Mdstat> md;   // the arrays, when the server answered
};

// The state of a check's verdict; an offline server's RAID and backup are
// not known.
ServerState stateOfCheck(const CheckVerdict& verdict);

// One change between two finished checks of a server.
struct StateChange {
    enum Kind {
        WentOffline,
        BackOnline,
        RaidDirty,
        RaidClean,
        BackupFailed,
        BackupGood,
        // What the arrays themselves say, whatever reference was accepted.
        ArrayDegraded,
        MemberLost,
        RebuildFinished,
        // Its state changes too often: its other news waits until it is steady.
        FlappingStarted,
        FlappingStopped,
    };
    QString domain;
    Kind kind = WentOffline;
    // The offline reason, the backup's time text, the array's summary, or how
    // long a server that answers again was offline.
    QString detail;
    // For the first check after a start that differs from the state stored
    // before it: when the monitor last watched the server in that state.
    qint64 lastSeenOtherwise = 0;
    ServerId server = 0;
    QString host = {};        // where the server is reached
    qint64 at = 0;            // when the change was seen
    qint64 previousForMs = 0; // how long the state before it lasted; 0 when not known
    int behind = 0;           // servers offline behind it, when it went offline
    bool isAlarm() const
    {
        return kind == WentOffline || kind == RaidDirty || kind == BackupFailed ||
               kind == ArrayDegraded || kind == MemberLost;
    }
    // "ok", "warning" or "critical".
    QString levelName() const;
    bool operator==(const StateChange&) const = default;
};

// The state a server was stored in before this start, as far as alerts go
// (its arrays are not known); nothing when no state was stored.
std::optional<ServerState> stateOfPast(const ServerPast& past);

// Remembers every server's last finished check and tells what a new one changed.
class StateTracker
{
public:
    // The changes since the server's previous check (or the state it was
    // seeded with); none for its first one. RAID and backup are compared with
    // the last check that knew them, so a server that was offline in between
    // is compared with its state before. domain names the server in the changes.
    QList<StateChange> record(ServerId server, const QString& domain, const ServerState& state);
    // What a server's first check is compared with: the state it was stored in.
    void seed(ServerId server, const ServerState& state) { last_.insert(server, state); }
    bool knows(ServerId server) const { return last_.contains(server); }
    // Forgets every server not named; one that comes back starts afresh.
    void keepOnly(const QSet<ServerId>& servers);
    // Whether the server's last check found it offline.
    bool offline(ServerId server) const
    {
        const auto found = last_.constFind(server);
        return found != last_.constEnd() && !found->online;
    }

private:
    QHash<ServerId, ServerState> last_;
};

// A desktop notification: a one-line summary and a body of plain text.
struct Notification {
    QString summary;
    QString body;
    bool urgent = false;
    bool operator==(const Notification&) const = default;
};

// More changes than this at the end of one cycle become one notification.
inline constexpr int BurstSize = 5;

// One notification per change, or one for them all when there are more than BurstSize.
QList<Notification> notificationsFor(const QList<StateChange>& changes);
// What the notification command is told of the same changes, by the same
// rule: an event per change, or one "summary" for them all.
QList<NotifyEvent> commandEventsFor(const QList<StateChange>& changes);
