#pragma once

#include "probe/CommandLine.h"
#include "probe/Mdstat.h"
#include "probe/OutputFile.h"
#include "probe/ProbeVerdicts.h"

#include <QString>

struct RunResult;
struct ServerRecord;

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

// The server-check line of a record, its connection parameters resolved now.
CommandLine serverCheckLine(const ServerRecord& record);

// Whether a RAID re-check reached its server and found no /proc/mdstat there
// (no software RAID): the remote cat failed, which plink passes on as its
// exit status, while the login itself went well.
bool raidTextMissing(const RunResult& result);

// The Offline verdict: a critical status cell.
CheckVerdict offlineVerdict(const QString& reason);
// A check that learnt nothing about its server: the row shows the Offline
// status cell and why, as an offline one does, but it is no outage.
CheckVerdict notCheckedVerdict(const QString& reason);

// The verdict of a check whose client ended: a client that did not start, or
// was stopped before it answered, checked nothing; no output, or an answer
// past the limit, is Offline with the runner's reason (or NoAnswerReason);
// output gives the four cells.
CheckVerdict checkVerdict(const OutputRead& output, const RunResult& result,
                          const QString& raidStatus);
