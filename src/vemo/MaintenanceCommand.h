#pragma once

#include "StartOptions.h"

// Opens or ends a maintenance window of the command line in the current
// folder's servers file, without a display: what it did goes to stdout,
// problems to stderr. The exit status: 0 when it was written, 1 when not (no
// file, no such server or tag, a time that is not one, a lock that stayed).
int runMaintenance(const StartOptions::Maintenance& maintenance);
