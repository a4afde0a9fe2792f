#pragma once

#include "probe/ServerCheck.h"
#include "rules/Mdstat.h"
#include "rules/ProbeVerdicts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The states of a monitoring plugin, numbered as its exit statuses.
enum class State { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN"
QString stateName(State state);

// "none", "ok", "warning", "critical"
QString levelName(Level level);

// One server's check as vemo-check reports it.
struct ServerResult {
    QString domain;
    CheckVerdict verdict; // CheckKind::NotChecked: nothing was learnt (reason says why)
    double seconds = 0;   // how long the check took
    // When the server's planned maintenance ends; invalid: not in maintenance.
    // The state stays what the check found; the reports say it beside it.
    QDateTime maintenanceUntil = {};

    bool answered() const { return verdict.kind == CheckKind::Answered; }
    bool checked() const { return verdict.kind != CheckKind::NotChecked; }
};

// A check that learnt nothing is UNKNOWN; else the server's severity: a
// critical one is CRITICAL, a warning WARNING, else OK.
State stateOf(const ServerResult& result);
// The worst state of all, where a CRITICAL found outweighs an UNKNOWN (what
// was learnt stands); UNKNOWN when there are none.
State worstState(const QList<ServerResult>& results);

// "(in maintenance until 2026-05-01 04:00)" in local time; empty when the
// server is not in maintenance.
QString maintenanceNote(const ServerResult& result);

// The three formats; each takes the results in the file's order.
QByteArray nagiosReport(const QList<ServerResult>& results);
// runEnded: when the run ended, in seconds since the epoch; complete: every
// server got its verdict.
QByteArray prometheusReport(const QList<ServerResult>& results, double runEnded, bool complete);
// What a run that checked nothing writes for Prometheus: that it failed, and when.
QByteArray prometheusFailure(double runEnded);
QByteArray jsonReport(const QList<ServerResult>& results);
