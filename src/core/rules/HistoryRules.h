#pragma once

#include "rules/CheckOutcome.h"

#include <QList>
#include <QString>
#include <optional>

// What the monitor keeps of a server's past: each change of its verdicts,
// when the monitor was watching, and the rules that turn them into "since
// when", availability and a coloured strip. Pure functions, no file.

enum class HistoryAspect { Status, Raid, Backup, Acknowledgement, Maintenance };

// The stored names of the states: "online", "offline", "clean", "dirty",
// "not_verified", "good", "failed", "acknowledged", "maintenance", "ended".
namespace HistoryState
{
inline const QString Online = QStringLiteral("online");
inline const QString Offline = QStringLiteral("offline");
inline const QString Clean = QStringLiteral("clean");
inline const QString Dirty = QStringLiteral("dirty");
inline const QString NotVerified = QStringLiteral("not_verified");
inline const QString Good = QStringLiteral("good");
inline const QString Failed = QStringLiteral("failed");
inline const QString Acknowledged = QStringLiteral("acknowledged");
inline const QString Maintenance = QStringLiteral("maintenance");
inline const QString Ended = QStringLiteral("ended");
} // namespace HistoryState

// A server's identity: its row in the servers file (Server.ID), which a
// rename keeps.
using ServerId = qint64;

// "status", "raid", "backup", "acknowledgement", "maintenance"; a reader that
// does not know a name skips its events.
QString aspectName(HistoryAspect aspect);
std::optional<HistoryAspect> aspectFromName(const QString& name);

struct HistoryEvent {
    ServerId server = 0;
    qint64 at = 0; // ms since the epoch
    HistoryAspect aspect = HistoryAspect::Status;
    QString state;
    QString detail; // the offline reason, the backup's time, an acknowledgement's comment
    bool operator==(const HistoryEvent&) const = default;
};

// A server's last known state per aspect and since when; empty: not known.
struct KnownState {
    QString state;
    qint64 since = 0;
};
struct ServerPast {
    KnownState status, raid, backup;
    KnownState& of(HistoryAspect aspect);
};

// The events a finished check gives: one per aspect whose state changed
// (a first check gives all it learnt). An offline server's RAID and backup
// are not learnt; a backup without a report says nothing. past is updated.
QList<HistoryEvent> eventsOfCheck(ServerId server, qint64 at, const CheckVerdict& verdict,
                                  ServerPast& past);

// What a RAID re-check gives the history: the RAID cell's new state when it
// changed, and an acceptance of the reference always, its detail saying who
// accepted what ("accepted by root: md0 raid1: 2 of 2 members, healthy").
// accepted is empty when nothing was accepted. past is updated.
std::optional<HistoryEvent> eventOfRaidRecheck(ServerId server, qint64 at, Level cell,
                                               const QString& accepted, ServerPast& past);

// The detail of a maintenance event: when the window in force is planned to
// end (ms since the epoch) and its comment, as "until 2026-05-01T12:00:00Z
// nightly"; and that end read back, none when the detail names none.
QString maintenanceDetail(qint64 until, const QString& comment);
std::optional<qint64> maintenanceUntil(const QString& detail);

// A time the monitor was running and checking, from its start to its last
// finished cycle.
struct ObservedSpan {
    qint64 from = 0, to = 0;
    bool operator==(const ObservedSpan&) const = default;
};

// The share of the observed time within [from, to] that the server was
// online, from its status events in time order; none when nothing of the
// window was observed with a known status. Planned maintenance does not
// count: from a maintenance event to the next "ended" of that aspect, or to
// the end its detail planned when that comes first (a monitor that was not
// running when the window ended wrote no "ended").
struct Availability {
    std::optional<double> percent;
    qint64 observedMs = 0;    // how much of the window counted
    qint64 maintenanceMs = 0; // how much of the observed window was left out as maintenance
};
Availability availability(const QList<HistoryEvent>& events, const QList<ObservedSpan>& observed,
                          qint64 from, qint64 to);

// The colour of each of parts equal parts of [from, to]: the worst state the
// server was in during the part (offline, dirty or failed red; not verified
// yellow; else green), or unknown where the monitor did not watch.
enum class StripColour { Unknown, Green, Yellow, Red };
QList<StripColour> historyStrip(const QList<HistoryEvent>& events,
                                const QList<ObservedSpan>& observed, qint64 from, qint64 to,
                                int parts);

// "3 h 12 min", "2 d 5 h", "45 min", "less than a minute".
QString durationText(qint64 ms);
// "since 14:02, 3 h 12 min" (the date too when it was not today).
QString sinceText(qint64 since, qint64 now);
