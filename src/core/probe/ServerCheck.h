#pragma once

#include "probe/CommandLine.h"
#include "probe/OutputFile.h"
#include "rules/CheckOutcome.h"

#include <QString>

struct RunResult;
struct ServerRecord;

// The lines of a record's clients, its connection parameters resolved now;
// each client is told the record's trusted host keys (-hostkey), where an
// import took some, so that none of them relies on PuTTY's cache alone.
CommandLine serverCheckLine(const ServerRecord& record);
CommandLine raidRecheckLine(const ServerRecord& record);
CommandLine verificationLine(const ServerRecord& record);
CommandLine interactiveLoginLine(const ServerRecord& record);

// Whether a RAID re-check reached its server and found no /proc/mdstat there
// (no software RAID): the remote cat failed, which plink passes on as its
// exit status, while the login itself went well.
bool raidTextMissing(const RunResult& result);

// The verdict of a check whose client ended: a client that did not start, or
// was stopped before it answered, checked nothing; no output, or an answer
// past the limit, is Offline with the runner's reason (or NoAnswerReason);
// output gives the four cells.
CheckVerdict checkVerdict(const OutputRead& output, const RunResult& result,
                          const QString& raidStatus);
