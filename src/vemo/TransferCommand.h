#pragma once

#include "StartOptions.h"

// Runs an import or export of the command line in the current folder's
// servers file, without a display: what it did goes to stdout, problems to
// stderr. The exit status: 0 when it imported (or exported), 1 when it wrote
// nothing (a rejected entry, an unreadable file, a lock that stayed).
int runTransfer(const StartOptions::Transfer& transfer);
