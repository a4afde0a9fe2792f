#pragma once

#include "history/HistoryWriter.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

// The monitor's memory of its servers' past, by their rows in the file:
// every change of a verdict and every acknowledgement goes into the servers
// file's history, and the last known state of each server answers "since
// when". The file is written on a thread of its own; writes that meet
// another program's lock or a full disk wait for the next ones.
class ServerHistory
{
public:
    // Rows older than this are dropped.
    static constexpr qint64 RetentionMs = 400LL * 24 * 3600 * 1000;
    // How often a cycle starts, unless asked for sooner.
    static constexpr qint64 DefaultCycleMs = 5 * 60 * 1000;

    using Clock = std::function<qint64()>;
    explicit ServerHistory(
        const QString& fileName, Clock clock = [] { return QDateTime::currentMSecsSinceEpoch(); },
        qint64 cycleMs = DefaultCycleMs);

    ~ServerHistory();
    ServerHistory(const ServerHistory&) = delete;
    ServerHistory& operator=(const ServerHistory&) = delete;

    qint64 now() const { return clock_(); }

    // Reads the servers' last states and acknowledgements from the file
    // again, after what was queued is written: memory agrees with the file
    // after another window changed its servers.
    void reload();

    // A finished check: its changes are recorded (written when the cycle
    // ends). Returns the server's status before it (what it was and since when).
    KnownState checkEnded(ServerId server, const CheckVerdict& verdict);
    // A RAID re-check wrote the RAID cell; accepted: who accepted what, empty
    // when the reference was not accepted.
    void raidRechecked(ServerId server, Level cell, const QString& accepted);
    // What a server is known to be in, and since when; empty state when not known.
    KnownState known(ServerId server, HistoryAspect aspect) const;
    // Everything known of a server's past.
    ServerPast past(ServerId server) const { return past_.value(server); }
    // When the monitor last watched its servers before this start; 0 when never.
    qint64 lastWatchedBefore() const { return lastWatchedBefore_; }

    // A cycle started, or ended: the monitor watched from the start of the
    // span the cycle continues until now. No cycle ended for more than two
    // cycles' time (a suspend, a stopped process, the clock set forward or
    // back) ends the span, and a new one begins with this cycle. Old rows go
    // once a day. Acknowledgements whose time is up end; they are returned.
    void cycleStarted() { cycleStarted_ = now(); }
    QList<ServerId> cycleEnded();

    std::optional<Acknowledgement> acknowledgement(ServerId server) const;
    QSet<ServerId> acknowledged() const;
    void acknowledge(ServerId server, const QString& comment, std::optional<qint64> until);
    // why: "recovered", "its time is up", "ended by the administrator".
    void endAcknowledgement(ServerId server, const QString& why);

    // A server entered planned maintenance (detail: maintenanceDetail()) or
    // left it, now.
    void maintenanceStarted(ServerId server, const QString& detail);
    void maintenanceEnded(ServerId server);

    // Hands what is queued to the writer.
    void flush();
    // Waits until what was handed is written or has failed (before the file
    // is read by another view of it).
    void settle() { writer_.settle(); }
    // Called on the writer's thread after each flush; see writeProblem().
    void setFlushed(std::function<void()> flushed) { writer_.setFlushed(std::move(flushed)); }
    // Why the last flush could not save the history (a lock held long, a
    // full disk); empty once a flush wrote. A new cause is said once on
    // standard error.
    const QString& writeProblem();

private:
    void load();
    void record(const HistoryEvent& event);

    HistoryWriter writer_;
    Clock clock_;
    qint64 cycleMs_;
    qint64 spanStarted_;
    qint64 cycleStarted_;
    qint64 lastCycleEnded_;
    qint64 lastPrune_ = 0;
    qint64 lastWatchedBefore_ = 0;
    QHash<ServerId, ServerPast> past_;
    QHash<ServerId, Acknowledgement> acknowledgements_;
    QString writeProblem_;
};
