#pragma once

#include "probe/CommandLine.h"
#include "probe/OutputFile.h"
#include "rules/CheckOutcome.h"

#include <QString>

struct RunResult;
struct ServerRecord;

// The server-check line of a record, its connection parameters resolved now.
CommandLine serverCheckLine(const ServerRecord& record);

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
