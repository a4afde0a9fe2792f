#pragma once

#include "rules/Mdstat.h"
#include "rules/ProbeVerdicts.h"

#include <QString>

// What kind of result a check is. Answered: the server gave its output.
// Offline: the client ran and learnt that the server cannot be checked
// (refused, timed out, denied, ...). NotChecked: a local reason kept the
// check from learning anything about the server (the client missing or not
// startable, the servers file locked, its record gone, the run ended first).
enum class CheckKind { Answered, Offline, NotChecked };

// What one server check of the monitor's grid gives a server: the four cells
// when it answered, else the Offline status cell and why. The monitor window
// and vemo-check both judge a check this way.
struct CheckVerdict {
    CheckKind kind = CheckKind::NotChecked;
    bool online = false; // kind is Answered
    QString reason;      // why it is offline or was not checked; empty when it answered
    ProbeVerdicts cells; // when offline or not checked, only the status cell is set
    QString raidText;    // /proc/mdstat as read; empty when offline
    Mdstat md;           // the arrays of raidText
    ProbeNumbers numbers;
    // The client program is missing or cannot start: no check of the run can
    // learn anything.
    bool clientUnavailable = false;
};

// How serious a check's outcome is for its server, the one measure both
// programs go by: an offline server is critical; an answer is as serious as
// its worst cell and its arrays' own state (a degraded array is critical
// whatever reference was accepted); a check that learnt nothing is none.
Level severity(const CheckVerdict& verdict);

// Why a server is offline when its client ended without output and said nothing.
inline const QString NoAnswerReason = QStringLiteral("the server sent no answer");

// The Offline verdict: a critical status cell.
CheckVerdict offlineVerdict(const QString& reason);
// A check that learnt nothing about its server: the row shows the Offline
// status cell and why, as an offline one does, but it is no outage.
CheckVerdict notCheckedVerdict(const QString& reason);
